#pragma once

#include <QString>
#include <stdexcept>

namespace sentinora {

// Base of every error the agent raises. Carries the text an operator sees in
// the error report, in its original Unicode form.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// An error reported by the database server or its client library.
class DbError : public Error
{
public:
    DbError(const QString& message, int nativeCode) : Error(message), m_nativeCode(nativeCode) {}
    int nativeCode() const noexcept { return m_nativeCode; }
    // The client lost its session (server gone, killed, restarted).
    bool connectionLost() const noexcept { return isConnectionLost(m_nativeCode); }
    static bool isConnectionLost(int nativeCode) noexcept;

private:
    int m_nativeCode;
};

// The text of any exception for a person: an Error's own message, else the
// library's text in the system's encoding.
QString errorText(const std::exception& error);

} // namespace sentinora
