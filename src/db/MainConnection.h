#pragma once

#include "db/Connection.h"

#include <QString>
#include <functional>

namespace sentinora {

// Statements run after every connect of the main connection: the mail queue
// table and its sender-name column, each ignored when it fails (the table or
// column exists already, or the server refuses).
SqlLines mailQueueCreateStatement();
SqlLines mailQueueUserColumnStatement();

// Receives the server and the database of each connect attempt of the main
// connection (the window's lblEndereco and lblNomeBanco).
using ConnectionLabels = std::function<void(const QString& server, const QString& database)>;

// Installs UniConnection1BeforeConnect and UniConnection1AfterConnect on the
// main connection.
void installMainConnectionHooks(Connection& main, ConnectionLabels labels);

// The connect sequence of the main connection: the stored password, then each
// fallback password in turn. The password that worked stays set on the
// connection. Returns false when every attempt failed; `firstError` then gets
// the server's message for the stored password and `firstCode` its error
// number: a fallback's refusal ("Access denied") would hide why the stored
// password did not do (a missing database, a stopped server).
bool connectWithFallbacks(Connection& main, const QStringList& fallbackPasswords,
                          QString* firstError = nullptr, int* firstCode = nullptr);

// The server's error number for a database it does not have (1049).
inline constexpr int unknownDatabaseCode = 1049;

// One line for an operator on why the connect failed: the server, its socket
// or port, and the server's message with every password tried blanked out.
QString connectFailureText(const ConnectionSettings& settings, const QString& serverMessage);

} // namespace sentinora
