#include "BackupFileName.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringView>

namespace sentinora {
namespace {

const QString stampFormat = QStringLiteral("ddMMyyyy_HHmmss");
// Marks a shortened N. Both encodings write '@' only before four hex
// digits, so no N written whole holds it.
const QString shortenedMark = QStringLiteral("@h");
constexpr qsizetype hashDigits = 16;

// Whether the character at `i` stands as it is in the names written now.
bool keptNow(const QString& name, qsizetype i)
{
    const QChar c = name.at(i);
    if (c == u'@' || (i == 0 && c == u'.') || c.category() == QChar::Other_Control)
        return false;
    // Half of a surrogate pair alone is no character: no file system would
    // give it back as it was written.
    if (c.isHighSurrogate())
        return i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i > 0 && name.at(i - 1).isHighSurrogate();
    return !QStringView(u"/\\:*?\"<>|").contains(c);
}

// Whether the character at `i` stood as it is in the names of the earlier
// encoding: only letters A-Z and a-z, digits and '_'.
bool keptBefore(const QString& name, qsizetype i)
{
    const char16_t u = name.at(i).unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// How the character at `i` stands in N.
QString spelling(const QString& database, qsizetype i, bool (*kept)(const QString&, qsizetype))
{
    if (kept(database, i))
        return QString(database.at(i));
    return u'@' + QStringLiteral("%1").arg(database.at(i).unicode(), 4, 16, QLatin1Char('0'));
}

QString encode(const QString& database, bool (*kept)(const QString&, qsizetype))
{
    QString part;
    part.reserve(database.size());
    for (qsizetype i = 0; i < database.size(); ++i)
        part += spelling(database, i, kept);
    return part;
}

} // namespace

QString fileNamePart(const QString& database)
{
    const QString part = encode(database, keptNow);
    if (part.toUtf8().size() <= maxFileNamePartBytes)
        return part;
    // The start of N, cut between the spellings of two characters (an
    // escape or a surrogate pair stays whole), then the mark and the hash.
    const qsizetype room = maxFileNamePartBytes - shortenedMark.size() - hashDigits;
    QString start;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < database.size(); ++i) {
        QString piece = spelling(database, i, keptNow);
        if (database.at(i).isHighSurrogate() && keptNow(database, i))
            piece += database.at(++i);
        bytes += piece.toUtf8().size();
        if (bytes > room)
            break;
        start += piece;
    }
    const QByteArray hash = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha256);
    return start + shortenedMark + QString::fromLatin1(hash.toHex().left(hashDigits));
}

bool isShortenedPart(const QString& part)
{
    static const QRegularExpression pattern(QStringLiteral("@h[0-9a-f]{%1}$").arg(hashDigits));
    return pattern.match(part).hasMatch();
}

std::optional<QString> databaseOfFileNamePart(const QString& part)
{
    // Both encodings escape '@', so every '@' of N starts an escape.
    QString database;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part.at(i);
        if (c != u'@') {
            database += c;
            continue;
        }
        if (i + 4 >= part.size())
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
        database += QChar(code);
        i += 4;
    }
    // Only the spellings the names were written with read back, so that
    // each N stands for exactly one database. Where both encodings could
    // have written N, both read it as the same name.
    if (encode(database, keptNow) != part && encode(database, keptBefore) != part)
        return std::nullopt;
    return database;
}

QString backupStamp(const QDateTime& moment)
{
    return moment.toString(stampFormat);
}

QString BackupFileName::database() const
{
    return databaseOfFileNamePart(databasePart).value_or(databasePart);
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
