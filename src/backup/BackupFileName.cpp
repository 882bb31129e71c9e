#include "BackupFileName.h"

#include <QRegularExpression>

namespace sentinora {
namespace {

const QString stampFormat = QStringLiteral("ddMMyyyy_HHmmss");

bool keptAsIs(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace

QString fileNamePart(const QString& database)
{
    QString part;
    part.reserve(database.size());
    for (const QChar c : database) {
        if (keptAsIs(c))
            part += c;
        else
            part += u'@' + QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return part;
}

std::optional<QString> databaseOfFileNamePart(const QString& part)
{
    QString database;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (keptAsIs(c)) {
            database += c;
            continue;
        }
        if (c != u'@' || i + 4 >= part.size())
            return std::nullopt;
        char16_t code = 0;
        for (qsizetype k = i + 1; k <= i + 4; ++k) {
            const char16_t h = part.at(k).unicode();
            if (h >= u'0' && h <= u'9')
                code = char16_t(code * 16 + (h - u'0'));
            else if (h >= u'a' && h <= u'f')
                code = char16_t(code * 16 + (h - u'a' + 10));
            else
                return std::nullopt;
        }
        // Only the one spelling the name is written with decodes, so that
        // each N stands for exactly one database.
        if (keptAsIs(QChar(code)))
            return std::nullopt;
        database += QChar(code);
        i += 4;
    }
    return database;
}

QString backupStamp(const QDateTime& moment)
{
    return moment.toString(stampFormat);
}

QString BackupFileName::base(const QString& database, const QDateTime& stamp)
{
    return fileNamePart(database) + u'_' + backupStamp(stamp) + QStringLiteral("_backup");
}

std::optional<BackupFileName> BackupFileName::parse(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.+)_(\\d{8}_\\d{6})_backup\\.(sql|rar|7z|manifest\\.json)$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime stamp = QDateTime::fromString(match.captured(2), stampFormat);
    if (!stamp.isValid())
        return std::nullopt;
    return BackupFileName{match.captured(1), stamp, match.captured(3)};
}

} // namespace sentinora
