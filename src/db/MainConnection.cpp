/*
 * Sets up the main connection: the hooks for each connect, a loop over the stored and fallback
 * passwords, and the operator's failure line. connectWithFallbacks calls connect(), so the hooks
 * installed here run on every attempt it makes.
 */
#include "MainConnection.h"

#include "core/Errors.h"

namespace sentinora {

SqlLines mailQueueCreateStatement()
{
    return {QStringLiteral(
        "CREATE TABLE cadEmail (CodEmail BIGINT AUTO_INCREMENT,DataHora DATETIME, Assunto VARCHAR(80), "
        "Mensagem TEXT ASCII, Enviado CHAR(1) ASCII DEFAULT 'N',DtEnvio DATETIME,destinatario VARCHAR(200),"
        "PRIMARY KEY (CodEmail)) ENGINE = MyISAM ROW_FORMAT = DEFAULT")};
}

SqlLines mailQueueUserColumnStatement()
{
    return {QStringLiteral("alter TABLE cademail add Usuario varchar(150)")};
}

void installMainConnectionHooks(Connection& main, ConnectionLabels labels)
{
    main.setBeforeConnect([labels = std::move(labels)](const Connection& c) {
        if (labels)
            labels(c.server(), c.database());
    });
    main.setAfterConnect([](Connection& c) {
        // The table is created before the column is added, so a fresh table also gets Usuario.
        // Each statement's error is swallowed on its own.
        for (const SqlLines& statement : {mailQueueCreateStatement(), mailQueueUserColumnStatement()}) {
            try {
                c.execute(statement);
            } catch (const DbError&) {
                // Expected where the table or the column exists already.
            }
        }
    });
}

bool connectWithFallbacks(Connection& main, const QStringList& fallbackPasswords, QString* firstError,
                          int* firstCode)
{
    QStringList attempts{main.password()};
    attempts += fallbackPasswords;
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        // When every attempt fails, the last password tried stays set on the connection.
        main.setPassword(attempts[i]);
        try {
            main.connect();
            return true;
        } catch (const DbError& error) {
            // Only the stored password's error is kept. For example, stored gives 1049 and every
            // fallback is denied: the caller still sees 1049.
            if (i > 0)
                continue; // the next password
            if (firstError)
                *firstError = error.message();
            if (firstCode)
                *firstCode = error.nativeCode();
        }
    }
    return false;
}

QString connectFailureText(const ConnectionSettings& settings, const QString& serverMessage)
{
    QString message = serverMessage.simplified();
    // The server's text never quotes a password, but this line goes to
    // logs that other people read.
    for (const QString& password : QStringList{settings.password} + settings.fallbackPasswords) {
        // An empty password has nothing to blank out.
        if (!password.isEmpty())
            message.replace(password, QStringLiteral("***"));
    }
    // For example, no socket and port 3306 give "porta 3306", and an empty server is shown as
    // localhost.
    const QString where = settings.socket.isEmpty() ? QStringLiteral("porta %1").arg(settings.port)
                                                    : QStringLiteral("socket ") + settings.socket;
    return QStringLiteral("Não foi possível conectar ao servidor %1 (%2): %3")
        .arg(settings.server.isEmpty() ? QStringLiteral("localhost") : settings.server, where, message);
}

} // namespace sentinora
