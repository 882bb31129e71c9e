#pragma once

#include "core/Errors.h"

namespace sentinora {

struct MailMessage;

// A send that did not go through: the server could not be reached, or it
// refused the login, the sender, a recipient or the data.
class MailError : public Error
{
public:
    using Error::Error;
};

// What the mail jobs send through: SMTP in the agent, a loopback server in
// the tests.
class MailSender
{
public:
    virtual ~MailSender() = default;
    // Sends synchronously; returns once the server has accepted the message
    // for every recipient, throws MailError otherwise.
    virtual void send(const MailMessage& message) = 0;
};

} // namespace sentinora
