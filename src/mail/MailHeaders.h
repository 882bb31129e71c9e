#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace sentinora {

// Pieces of an Internet message (RFC 5322, RFC 2045-2047), as pure functions.

// Text that goes into a header, made unable to end the header: line breaks
// and the other control characters are dropped, tabs become blanks. Queued
// rows come from other programs; a subject such as "Oi\r\nBcc: x@y" must stay
// one subject and never become a second header or another recipient.
QString headerText(const QString& text);

// The addresses of a recipient text: split on ";", "," and "|", each part
// trimmed and made header-safe; empty parts are dropped.
QStringList splitRecipients(const QString& text);

// The first address of a recipient text that cannot stand in an SMTP
// envelope as it is: one holding "<", ">", a blank or a control character
// inside it (a "x@y> NOTIFY=SUCCESS" would add a parameter to RCPT TO).
// Shown header-safe; empty when every address is plain.
QString unfitRecipient(const QString& text);

// A header value in 7-bit form: the text as it is when it is printable ASCII,
// otherwise UTF-8 encoded words ("=?UTF-8?B?...?="), each at most 75
// characters and never splitting a character, separated by blanks.
QByteArray encodeHeaderText(const QString& text);

// "Name" <address>, or the bare address when the name is empty. A name that is
// not plain ASCII is written as encoded words.
QByteArray mailbox(const QString& displayName, const QString& address);

// A complete header line "Name: value" folded at blanks so that its lines stay
// within 78 characters where a blank allows it; no CR LF at the end.
QByteArray foldedHeader(const QByteArray& name, const QByteArray& value);

// The date as headers write it: "Fri, 09 May 2025 14:07:00 -0300".
QByteArray headerDate(const QDateTime& moment);

// The body as UTF-8 with every line break written CR LF, ending with one.
QByteArray bodyLines(const QString& text);

// Whether CR LF lines can travel as 7bit: ASCII only, no NUL, no bare CR or
// LF, no line longer than 998 octets.
bool isSevenBit(const QByteArray& crlfText);

// Quoted-printable of CR LF text: hard line breaks kept, lines at most 76
// characters with soft breaks, blanks before a line end encoded.
QByteArray quotedPrintable(const QByteArray& crlfText);

} // namespace sentinora
