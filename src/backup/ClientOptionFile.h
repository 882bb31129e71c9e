#pragma once

#include "HeldFile.h"
#include "config/Settings.h"

#include <QByteArray>
#include <QStringList>

namespace sentinora {

// A private option file of the MySQL/MariaDB command-line clients holding the
// login of a connection, so that the password never appears on a command
// line, where every user of the machine could read it. The file lives in the
// user's private runtime folder, is readable by its owner only and is removed
// when this object goes or the program is stopped by a signal; one left by a
// run that was killed is removed at the next start or dump pass.
class ClientOptionFile
{
public:
    // Throws Error when the file cannot be written.
    explicit ClientOptionFile(const ConnectionSettings& login);

    QString path() const { return m_file.path(); }
    // The first argument of a client: it reads its options from this file
    // and from no other.
    QString argument() const { return QStringLiteral("--defaults-file=") + path(); }

    // The [client] group for this login: host, port, socket, user, password.
    static QByteArray render(const ConnectionSettings& login);
    // A value in double quotes, as the clients' option files read it back.
    static QByteArray quote(const QString& value);

    // The folder of the option files.
    static QString folder();
    // Removes the option files of runs that ended without removing theirs.
    static QStringList removeAbandoned();

private:
    HeldFile m_file;
};

} // namespace sentinora
