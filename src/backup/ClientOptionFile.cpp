/*
 * Writes a connection's login as a [client] option-file group into a new, uniquely named file in
 * the user's runtime folder, and clears such files left by earlier runs. render builds the text,
 * quote escapes each value, and the constructor writes and flushes it.
 */
#include "ClientOptionFile.h"

#include "core/Errors.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

namespace sentinora {

namespace {

const QString namePrefix = QStringLiteral("sentinora-client-");
const QString nameSuffix = QStringLiteral(".cnf");

QString newPath()
{
    // An empty runtime location means Qt has no private folder to offer, and no file is made
    // anywhere else.
    const QString folder = ClientOptionFile::folder();
    if (folder.isEmpty())
        throw Error(QStringLiteral("Não há pasta privada para o arquivo de opções do cliente"));
    // The fixed prefix and suffix are the pattern removeAbandoned matches.
    return QDir(folder).filePath(namePrefix + QUuid::createUuid().toString(QUuid::Id128) + nameSuffix);
}

} // namespace

ClientOptionFile::ClientOptionFile(const ConnectionSettings& login) : m_file(newPath())
{
    const QByteArray text = render(login);
    // A short write or failed flush throws rather than leave a client reading a truncated login.
    if (m_file.file().write(text) != text.size() || !m_file.file().flush())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo de opções do cliente: ") +
                    m_file.file().errorString());
}

QString ClientOptionFile::folder()
{
    // The user's runtime folder ($XDG_RUNTIME_DIR, else one Qt makes): only
    // its owner may enter it, and Qt refuses one that others could.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QStringList ClientOptionFile::removeAbandoned()
{
    const QString dir = folder();
    return dir.isEmpty() ? QStringList() : HeldFile::removeAbandoned(dir, namePrefix + u'*' + nameSuffix);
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
    // Escaping works on UTF-8 bytes; multibyte characters hold none of these ASCII bytes and pass
    // through, so a"b becomes "a\"b".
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
