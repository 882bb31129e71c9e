#pragma once

#include <QStringList>
#include <QtGlobal>

namespace sentinora {

class AlertMemo;
class MailSender;
struct JobContext;

// The two alert mails to the maker's support and the disk-space check, run by
// the backup cycle. Both alerts go to the second fixed recipient and the
// support mailbox, with the company's identification at the end; their body
// is composed in `memo2` first, which keeps it afterwards.

// Above this percentage of the disk used the disk-space alert is sent.
constexpr double diskAlertAbovePercent = 75.55;

// The disk-space check of the filesystem that holds each of `disks` (the
// folder standing for drive C: when none is given). Logs the free and the
// used space; above 75.55 % used it logs the percentage and sends the
// disk-space alert. Nothing at all without Internet. Sizes that cannot be
// read (or a total of 0) give one log line with the error instead, and no
// alert.
void EspacoEmDisco(JobContext& ctx, MailSender& sender, AlertMemo& memo2, const QStringList& disks = {});

// Composes and sends the disk-space alert for a drive of `total` bytes with
// `livre` bytes free. `percLivre` is not used: the body computes the
// percentage again from the two sizes. A failed send is ignored; other errors
// (the company row cannot be read) reach the caller.
void EnviaEmailEspacoLivre(JobContext& ctx, MailSender& sender, AlertMemo& memo2, qint64 total, qint64 livre,
                           double percLivre);

// Composes and sends the backup alert ("Backup sem ser executado"), unless
// there is no Internet. A failed send is ignored; other errors reach the caller.
void EnviaEmailFaltaArquivo(JobContext& ctx, MailSender& sender, AlertMemo& memo2);

} // namespace sentinora
