/*
 * Saves the server's accounts and grants as a line-based SQL script and loads such a script back.
 * script() lists the accounts in mysql.user and writes each as a JSON header line followed by its
 * CREATE and GRANT statements, then ends with the completion line. backUp() writes that text to a
 * partial file and renames it into place before calling acceptScript. load() first parses and
 * checks the whole script, so nothing runs when any line is refused, and then creates only the
 * accounts the server lacks.
 */
#include "ServerAccounts.h"

#include "BackupFiles.h"
#include "BackupManifest.h"
#include "DumpTool.h"
#include "core/Errors.h"
#include "db/Connection.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sentinora {
namespace {

const QByteArray accountPrefix = "-- conta ";

// `name` between backticks, as SHOW GRANTS FOR takes it.
QString quoted(const QString& name)
{
    return u'`' + QString(name).replace(u'`', QStringLiteral("``")) + u'`';
}

QString account(const QString& user, const QString& host, bool role)
{
    // A role is named by its user alone; any other account is named `user`@`host`.
    return role ? quoted(user) : quoted(user) + u'@' + quoted(host);
}

QString shown(const QString& user, const QString& host)
{
    // This form appears only in messages and result lists, and quotes inside the names are not
    // escaped.
    return u'\'' + user + QStringLiteral("'@'") + host + u'\'';
}

struct Account
{
    QString user;
    QString host;
    bool role = false;
};

QList<Account> accounts(Connection& con)
{
    QList<Account> found;
    ResultSet rows;
    try {
        // ORDER BY is_role DESC puts the roles first, so a role is created before a GRANT of it to
        // a user is replayed.
        rows = con.query(
            {QStringLiteral("SELECT User, Host, is_role FROM mysql.user ORDER BY is_role DESC, User, Host")});
    } catch (const DbError&) {
        // A server without roles.
        rows = con.query({QStringLiteral("SELECT User, Host, 'N' FROM mysql.user ORDER BY User, Host")});
    }
    for (int row = 0; row < rows.rowCount(); ++row) {
        Account a{rows.value(row, 0).toString(), rows.value(row, 1).toString(),
                  rows.value(row, 2).toString() == u"Y"};
        // The server's own: every installation makes them.
        if ((a.user == u"mariadb.sys" && !a.role) || (a.role && a.user == u"PUBLIC"))
            continue;
        found.append(a);
    }
    return found;
}

bool exists(Connection& con, const Account& a)
{
    return con.query(
                  {QStringLiteral("SELECT COUNT(*) FROM mysql.user"),
                   QStringLiteral(" WHERE User = :user AND Host = :host")},
                  {{QStringLiteral("user"), a.user}, {QStringLiteral("host"), a.role ? QString() : a.host}})
               .value(0, 0)
               .toInt() > 0;
}

// The statements a script may hold, and nothing else: what load() runs
// comes from a file.
bool ownForm(const QByteArray& line)
{
    // Only the prefixes are checked here; load() also requires one final ';' and no other ';' in
    // the line.
    return line.startsWith("CREATE USER IF NOT EXISTS ") || line.startsWith("CREATE ROLE IF NOT EXISTS ") ||
           line.startsWith("GRANT ") || line.startsWith("SET DEFAULT ROLE ");
}

} // namespace

const QString ServerAccounts::backupName = QStringLiteral("mysql");

QByteArray ServerAccounts::script(Connection& con, const QDateTime& now)
{
    QByteArray text =
        "-- Contas e permissões do servidor (sentinora), " + now.toString(Qt::ISODate).toUtf8() + "\n";
    for (const Account& a : accounts(con)) {
        QStringList statements;
        const QString name = account(a.user, a.host, a.role);
        try {
            if (a.role) {
                statements.append(QStringLiteral("CREATE ROLE IF NOT EXISTS ") + name);
            } else {
                const QString create =
                    con.query({QStringLiteral("SHOW CREATE USER ") + name}).value(0, 0).toString();
                if (!create.startsWith(u"CREATE USER "))
                    throw Error(QStringLiteral("Resposta inesperada de SHOW CREATE USER para ") +
                                shown(a.user, a.host));
                // mid(12) drops "CREATE USER " (12 characters), so "CREATE USER `a`@`%` …" becomes
                // "CREATE USER IF NOT EXISTS `a`@`%` …".
                statements.append(QStringLiteral("CREATE USER IF NOT EXISTS ") + create.mid(12));
            }
            const ResultSet grants = con.query({QStringLiteral("SHOW GRANTS FOR ") + name});
            for (int row = 0; row < grants.rowCount(); ++row)
                statements.append(grants.value(row, 0).toString());
        } catch (const DbError&) {
            // Dropped since the list was read: nothing to keep of it.
            if (!exists(con, a))
                continue;
            throw;
        }
        const QJsonObject header{{QStringLiteral("user"), a.user},
                                 {QStringLiteral("host"), a.host},
                                 {QStringLiteral("role"), a.role}};
        // QJsonObject keeps its keys sorted, so the header reads, for example, -- conta
        // {"host":"%","role":false,"user":"a"}.
        text += accountPrefix + QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
        for (const QString& statement : std::as_const(statements)) {
            // One statement per line is what load() reads.
            if (statement.contains(u'\n') || statement.contains(u'\r'))
                throw Error(QStringLiteral("Permissão de várias linhas não salva para ") +
                            shown(a.user, a.host));
            // Each statement gets its ';' and a newline, which is the form that load() checks for.
            text += statement.toUtf8() + ";\n";
        }
    }
    // The completion line every complete backup script ends with.
    text += "-- Dump completed on " + now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8() + '\n';
    return text;
}

QString ServerAccounts::backUp(Connection& con, const QString& root, const QDateTime& now)
{
    const QByteArray text = script(con, now);
    const BackupFiles files = BackupFiles::make(root, backupName, now);
    // The text goes to a partial name that is renamed only once fully written and flushed, so
    // files.script never appears half written; NewOnly refuses a partial file left over from an
    // earlier attempt.
    const QString partial = DumpTool::partialName(files.script);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(text) != text.size() || !file.flush()) {
        const QString reason = file.errorString();
        // The partial file is removed so that no incomplete file stays in the backup folder.
        file.remove();
        throw Error(QStringLiteral("Contas do servidor não salvas em %1: %2").arg(partial, reason));
    }
    file.close();
    if (!QFile::rename(partial, files.script)) {
        QFile::remove(partial);
        throw Error(QStringLiteral("Contas do servidor não salvas em ") + files.script);
    }
    // acceptScript is called only after the rename, so the script it is given is already complete.
    acceptScript(backupName, files.script, now, now, true);
    return files.script;
}

ServerAccounts::Loaded ServerAccounts::load(Connection& con, const QByteArray& script, bool includeRoot)
{
    struct Block
    {
        Account account;
        QList<QByteArray> statements;
    };
    QList<Block> blocks;
    int number = 0;
    // number counts every line from 1, blank ones included, so an error names the real line of the
    // script.
    for (QByteArray line : script.split('\n')) {
        ++number;
        line = line.trimmed();
        if (line.startsWith(accountPrefix)) {
            // A header that is not valid JSON gives an empty object, which then fails the check
            // for "user".
            const QJsonObject header = QJsonDocument::fromJson(line.mid(accountPrefix.size())).object();
            if (!header.value(u"user").isString())
                throw Error(QStringLiteral("Script de contas: linha %1 não nomeia uma conta").arg(number));
            Block block;
            block.account = {header.value(u"user").toString(), header.value(u"host").toString(),
                             header.value(u"role").toBool()};
            blocks.append(block);
            continue;
        }
        if (line.isEmpty() || line.startsWith("--"))
            continue;
        // The client runs every statement of one text: a second one hidden
        // behind a ';' is refused with the line.
        if (blocks.isEmpty() || !ownForm(line) || !line.endsWith(';') || line.chopped(1).contains(';'))
            throw Error(
                QStringLiteral("Script de contas: linha %1 não é uma instrução de contas").arg(number));
        // Each statement is stored without its ';'.
        blocks.last().statements.append(line.chopped(1));
    }

    Loaded loaded;
    for (const Block& block : std::as_const(blocks)) {
        const Account& a = block.account;
        const QString name = a.role ? a.user : shown(a.user, a.host);
        // Only a non-role account named root is skipped, whatever its host.
        if (!a.role && a.user == u"root" && !includeRoot) {
            loaded.skipped.append(name);
            continue;
        }
        // Each account's existence is checked at the moment it is loaded; when a statement fails,
        // the exception leaves the accounts of earlier blocks already created.
        if (exists(con, a)) {
            loaded.kept.append(name);
            continue;
        }
        for (const QByteArray& statement : block.statements)
            con.execute({QString::fromUtf8(statement)});
        loaded.created.append(name);
    }
    return loaded;
}

} // namespace sentinora
