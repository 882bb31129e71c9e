#include "ClientOptionFile.h"

#include "core/Errors.h"

#include <QDir>

namespace sentinora {

ClientOptionFile::ClientOptionFile(const ConnectionSettings& login)
    : m_file(QDir::tempPath() + QStringLiteral("/sentinora-client-XXXXXX.cnf"))
{
    // QTemporaryFile creates the file for its owner only; say so anyway, the
    // password must not be readable by anyone else even for a moment.
    if (!m_file.open() || !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Error(QStringLiteral("Não foi possível criar o arquivo de opções do cliente: ") +
                    m_file.errorString());
    const QByteArray text = render(login);
    if (m_file.write(text) != text.size() || !m_file.flush())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo de opções do cliente: ") +
                    m_file.errorString());
}

QByteArray ClientOptionFile::render(const ConnectionSettings& login)
{
    QByteArray text = "[client]\n";
    text += "host=" + quote(login.server) + '\n';
    text += "port=" + QByteArray::number(login.port) + '\n';
    if (!login.socket.isEmpty())
        text += "socket=" + quote(login.socket) + '\n';
    text += "user=" + quote(login.user) + '\n';
    text += "password=" + quote(login.password) + '\n';
    return text;
}

QByteArray ClientOptionFile::quote(const QString& value)
{
    // Inside double quotes '#' and ';' are not comments; the escapes are the
    // ones the clients' option-file reader undoes.
    QByteArray quoted = "\"";
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + '"';
}

} // namespace sentinora
