#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>

namespace sentinora {
namespace {

bool basicLatin(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The server numbers the letters of U+00C0..U+017F one slot per pair of
// capital and small letter, in code order, and writes slot s as
// '@', '0' + s / 20, 'g' + s % 20 (capital 'G' for a capital letter).
// Measured against the server, letter by letter. -1: no slot.
int latinSlot(char16_t c)
{
    if (c >= 0xC0 && c <= 0xFF) {
        if (c == 0xD7 || c == 0xF7) // multiplication and division signs
            return -1;
        if (c == 0xDF) // sharp s takes the slot the sign leaves free
            return 23;
        return (c - 0xC0) % 32;
    }
    if (c == 0x130) // capital I with dot: no slot
        return -1;
    if (c == 0x178) // capital Y with diaeresis pairs with U+00FF
        return 31;
    if (c >= 0x100 && c <= 0x137)
        return 32 + (c - 0x100) / 2;
    if (c == 0x138)
        return 60;
    if (c >= 0x139 && c <= 0x148)
        return 61 + (c - 0x139) / 2;
    if (c == 0x149)
        return 69;
    if (c >= 0x14A && c <= 0x177)
        return 70 + (c - 0x14A) / 2;
    if (c >= 0x179 && c <= 0x17E)
        return 93 + (c - 0x179) / 2;
    if (c == 0x17F)
        return 96;
    return -1;
}

} // namespace

QString serverFolderName(const QString& database)
{
    static const QString unencoded = QStringLiteral("#mysql50#");
    if (database.startsWith(unencoded))
        return database.mid(unencoded.size());
    QString name;
    for (const QChar ch : database) {
        const char16_t c = ch.unicode();
        if (basicLatin(c)) {
            name += ch;
        } else if (const int slot = latinSlot(c); slot >= 0) {
            name += u'@';
            name += QChar(char16_t(u'0' + slot / 20));
            name += QChar(char16_t((ch.isUpper() ? u'G' : u'g') + slot % 20));
        } else {
            name += u'@' + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return name;
}

DataFolder DataFolder::resolve(const QString& dataDir, const QString& database)
{
    const QString name = serverFolderName(database);
    const QString root = QFileInfo(dataDir).canonicalFilePath();
    DataFolder folder{Status::Missing, QDir(dataDir).filePath(name)};
    if (root.isEmpty() || name.isEmpty())
        return folder;
    // The name of an unencoded folder could still be "..", a path or a link:
    // what counts is where the folder really is.
    const QFileInfo info(QDir(root).filePath(name));
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !info.isDir())
        return folder;
    folder.path = real;
    const QString inside = root.endsWith(u'/') ? root : root + u'/';
    folder.status =
        real.startsWith(inside) && real.size() > inside.size() && !real.mid(inside.size()).contains(u'/')
            ? Status::Found
            : Status::Outside;
    return folder;
}

} // namespace sentinora
