#pragma once

#include "config/Settings.h"

#include <QByteArray>
#include <QTemporaryFile>

namespace sentinora {

// A private option file of the MySQL/MariaDB command-line clients holding the
// login of a connection, so that the password never appears on a command
// line, where every user of the machine could read it. The file is readable
// by its owner only and removed when this object goes.
class ClientOptionFile
{
public:
    // Throws Error when the file cannot be written.
    explicit ClientOptionFile(const ConnectionSettings& login);

    QString path() const { return m_file.fileName(); }
    // The first argument of a client: it reads its options from this file
    // and from no other.
    QString argument() const { return QStringLiteral("--defaults-file=") + path(); }

    // The [client] group for this login: host, port, socket, user, password.
    static QByteArray render(const ConnectionSettings& login);
    // A value in double quotes, as the clients' option files read it back.
    static QByteArray quote(const QString& value);

private:
    QTemporaryFile m_file;
};

} // namespace sentinora
