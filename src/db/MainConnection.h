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
// connection. Returns false when every attempt failed; `lastError` then gets
// the server's message of the last attempt.
bool connectWithFallbacks(Connection& main, const QStringList& fallbackPasswords,
                          QString* lastError = nullptr);

// One line for an operator on why the connect failed: the server, its socket
// or port, and the server's message with every password tried blanked out.
QString connectFailureText(const ConnectionSettings& settings, const QString& serverMessage);

} // namespace sentinora
