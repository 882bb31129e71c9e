#pragma once

#include <QString>
#include <QStringList>

namespace sentinora {

class AlertMemo;
class MailSender;
class Paths;
class Restic;
struct JobContext;
struct RemoteSettings;

// The off-site copy's jobs, as the job catalogue runs them, with [Remoto]
// read from the settings file `iniPath` at each run. With no repository
// configured they do nothing (the start-up lines say so).

// After a backup pass: copies `scripts`, the scripts the pass wrote. Before
// the daily shutdown the copy gets at most `shutdownLimitMs` (or Limite when
// shorter): a repository that does not answer must not keep the machine on.
inline constexpr qint64 shutdownLimitMs = 10 * 60 * 1000;
void copyAfterBackup(JobContext& ctx, const QString& iniPath, const QStringList& scripts,
                     bool beforeShutdown = false);
// The daily clean-up and the weekly check (see OffsiteUpkeep).
void forgetOffsite(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2);
void checkOffsite(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2);

// `verificar --remoto`: the newest off-site copy of each database
// (`databases`, or every one copied so far) is brought back into a private
// folder and goes through the test restore as the local backups do, its
// outcomes recorded apart ("verificacaoRemota"). Throws Error when a copy
// is not restorable or the repository cannot be read.
void verifyOffsite(JobContext& ctx, const QString& iniPath, MailSender& sender, AlertMemo& memo2,
                   const QStringList& databases, int backupHours);
// Whether the daily test restore also checks the off-site copies today: a
// repository is configured and their last check is a week old.
bool offsiteVerifyDue(JobContext& ctx, const QString& iniPath);

// restic for `settings`, its cache beside the state file.
Restic offsiteRestic(const Paths& paths, const RemoteSettings& settings);

// The start-up line of [Remoto].
QString offsiteStartupLine(const RemoteSettings& settings);

} // namespace sentinora
