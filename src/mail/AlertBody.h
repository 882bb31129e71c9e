#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sentinora {

class RegionalFormats;
struct Company;
struct MailSettings;

// The texts of the two alert mails and of the disk-space log lines.

// Bytes in binary gigabytes (bytes / 1024 / 1024 / 1024).
double gigabytes(qint64 bytes);

// Used percentage of a drive: ((total - free) × 100) / total, the product in
// 64-bit integers and the division in floating point. `total` must be > 0.
double usedPercent(qint64 total, qint64 free);

// `value` rounded to `decimals` decimals with at least `integerDigits` integer
// digits, in the regional decimal separator and, when `grouped`, with the
// regional thousands separator: "00.0" is (2, 1, false), "##,##0.00" is
// (1, 2, true).
QString formatNumber(double value, int integerDigits, int decimals, bool grouped,
                     const RegionalFormats& formats);

// The lines of the disk-space alert that come before the company block.
QStringList diskAlertLines(qint64 total, qint64 free, const RegionalFormats& formats);

// The closing lines of both alerts: who sends, the company, and when.
QStringList companyBlock(const Company& company, const QDateTime& now, const RegionalFormats& formats);

// From display name of the alerts.
QString alertSenderName(const Company& company);

// The alerts' two recipients as one address text: the second fixed
// recipient and the support mailbox, separated by ";".
QString alertRecipients(const MailSettings& settings);

} // namespace sentinora
