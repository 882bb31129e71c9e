#pragma once

#include <QString>

namespace sentinora {

// The folder in which the server keeps one database, as the all-databases
// pass copies it: only ever a folder inside the server's data folder.
struct DataFolder
{
    enum class Status {
        Found,   // `path` is the database's folder, inside the data folder
        Missing, // no such folder: a database without one, or kept elsewhere
        Outside, // the name leads out of the data folder (a link elsewhere)
    };
    Status status = Status::Missing;
    QString path;

    // The folder of `database` under `dataDir` (the server's @@datadir).
    static DataFolder resolve(const QString& dataDir, const QString& database);
};

// The name the server gives a database's folder on disk. Letters, digits and
// '_' of basic Latin stand as they are; the Latin letters of U+00C0 to
// U+017F take the server's three-character codes ("ç" -> "@0n"); every other
// character is '@' and its code in four lower-case hex digits ("b c" ->
// "b@0020c"). The server's codes for other alphabets (Greek, Cyrillic, ...)
// are not reproduced: such a folder is not found, and the pass says so. A
// name "#mysql50#x" stands for a folder named x, unencoded.
QString serverFolderName(const QString& database);

} // namespace sentinora
