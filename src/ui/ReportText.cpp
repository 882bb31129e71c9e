/*
 * Turns CRLF pairs first, then lone CRs, into LF, so "a\r\nb" gets one break, not two.
 */
#include "ReportText.h"

namespace sentinora {

QString reportText(const QString& message)
{
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace sentinora
