/*
 * Builds the parts of an Internet message as pure functions over text and bytes. headerText strips
 * control characters, and the other header builders apply it to what they write. splitRecipients
 * and unfitRecipient split on the same separator set. encodeHeaderText and mailbox make 7-bit
 * header values, which foldedHeader wraps. bodyLines normalises the body to CR LF lines;
 * isSevenBit then decides whether it goes as it is or through quotedPrintable.
 */
#include "MailHeaders.h"

#include <QRegularExpression>
#include <algorithm>

namespace sentinora {
namespace {

constexpr qsizetype maxLine = 78;            // recommended header line length
// 45 bytes give 60 base64 characters; with "=?UTF-8?B?" (10) and "?=" (2) the word is 72
// characters, within 75.
constexpr qsizetype maxEncodedChunk = 45;    // UTF-8 bytes per encoded word: 60 base64 characters
constexpr qsizetype maxQuotedPrintable = 76; // RFC 2045 line limit
// Octets per line, not counting the CR LF.
constexpr qsizetype maxSevenBitLine = 998;

bool isLineBreak(char16_t c)
{
    // NEL and the Unicode line and paragraph separators count as breaks too, since some readers
    // break lines there.
    return c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isPrintableAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

QString headerText(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A tab becomes a blank so the words around it stay apart; other control characters and
        // DEL are dropped, so "a\r\nb" becomes "ab".
        if (u == u'\t')
            result.append(u' ');
        else if (isLineBreak(u) || u < 0x20 || u == 0x7f)
            continue;
        else
            result.append(c);
    }
    return result;
}

QStringList splitRecipients(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[;,|]"));
    QStringList addresses;
    for (const QString& part : text.split(separators)) {
        const QString address = headerText(part).trimmed();
        if (!address.isEmpty())
            addresses.append(address);
    }
    return addresses;
}

QString unfitRecipient(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[;,|]"));
    for (const QString& part : text.split(separators)) {
        const QString address = part.trimmed();
        // Only the trimmed address is checked, so blanks around it are allowed; a blank inside, as
        // in "a b@c", makes it unfit.
        const bool unfit = std::any_of(address.cbegin(), address.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return u == u'<' || u == u'>' || c.isSpace() || u < 0x20 || u == 0x7f;
        });
        if (unfit)
            return headerText(address);
    }
    return {};
}

QByteArray encodeHeaderText(const QString& text)
{
    // "=?" in plain text would read as the start of an encoded word.
    if (isPrintableAscii(text) && !text.contains(QStringLiteral("=?")))
        return text.toLatin1();

    QByteArray result;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Adjacent encoded words are separated by one blank, which decoders drop between them.
        if (!result.isEmpty())
            result += ' ';
        result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character: keep its halves in one word.
        const qsizetype length = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        // Example: fifteen 3-byte characters fill 45 bytes exactly; the sixteenth would make 48,
        // so the word is flushed first.
        if (chunk.size() + bytes.size() > maxEncodedChunk)
            flush();
        chunk += bytes;
        i += length - 1;
    }
    flush();
    return result;
}

QByteArray mailbox(const QString& displayName, const QString& address)
{
    // An empty address still gives "<>".
    const QByteArray angle = '<' + headerText(address).trimmed().toUtf8() + '>';
    const QString name = headerText(displayName);
    if (name.trimmed().isEmpty())
        return angle;
    if (!isPrintableAscii(name) || name.contains(QStringLiteral("=?")))
        return encodeHeaderText(name) + ' ' + angle;
    QByteArray quoted = name.toLatin1();
    // Backslashes are doubled before quotes are escaped; in the other order, the backslash added
    // before each quote would be doubled too.
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + "\" " + angle;
}

QByteArray foldedHeader(const QByteArray& name, const QByteArray& value)
{
    QByteArray out = name + ':';
    qsizetype lineLength = out.size();
    // Consecutive blanks give empty words; these are written as blanks and never start a fold.
    const QList<QByteArray> words = value.split(' ');
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QByteArray& word = words.at(i);
        // Fold only before a word, so no line is blanks alone.
        if (i > 0 && !word.isEmpty() && lineLength + 1 + word.size() > maxLine) {
            // The blank added below opens the continuation line, which marks it as folded.
            out += "\r\n";
            lineLength = 0;
        }
        out += ' ' + word;
        lineLength += 1 + word.size();
    }
    return out;
}

QByteArray headerDate(const QDateTime& moment)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = moment.date();
    const QTime time = moment.time();
    // Offset in minutes: -10800 seconds gives -180, written "-0300".
    const int offset = moment.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    // dayOfWeek and month count from 1, hence the -1 indexes.
    return QByteArray(days[date.dayOfWeek() - 1]) + ", " +
           QByteArray::number(date.day()).rightJustified(2, '0') + ' ' + months[date.month() - 1] + ' ' +
           QByteArray::number(date.year()) + ' ' + time.toString(QStringLiteral("HH:mm:ss")).toLatin1() +
           ' ' + (offset < 0 ? '-' : '+') + QByteArray::number(absOffset / 60).rightJustified(2, '0') +
           QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

QByteArray bodyLines(const QString& text)
{
    QString normal = text;
    // CR LF is collapsed before lone CRs are replaced, so one CR LF never turns into two breaks.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // An empty body stays empty, with no line break added.
    if (!normal.isEmpty() && !normal.endsWith(u'\n'))
        normal.append(u'\n');
    normal.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return normal.toUtf8();
}

bool isSevenBit(const QByteArray& crlfText)
{
    qsizetype lineLength = 0;
    for (qsizetype i = 0; i < crlfText.size(); ++i) {
        const auto c = static_cast<unsigned char>(crlfText.at(i));
        if (c == 0 || c >= 0x80)
            return false;
        if (c == '\r') {
            // A CR must be followed by LF; the pair ends the line and resets the count.
            if (i + 1 >= crlfText.size() || crlfText.at(i + 1) != '\n')
                return false;
            ++i;
            lineLength = 0;
            continue;
        }
        // A bare LF fails, as does a 999th octet on one line.
        if (c == '\n' || ++lineLength > maxSevenBitLine)
            return false;
    }
    return true;
}

QByteArray quotedPrintable(const QByteArray& crlfText)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Splitting on LF leaves the CR on each line, chopped below; when the text ends with a break,
    // the empty last piece is dropped so no extra CR LF is written.
    QList<QByteArray> lines = crlfText.split('\n');
    const bool endsWithBreak = crlfText.endsWith('\n');
    if (endsWithBreak)
        lines.removeLast();
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines.at(l);
        if (line.endsWith('\r'))
            line.chop(1);
        qsizetype column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line.at(i));
            const bool last = i + 1 == line.size();
            QByteArray token;
            // Blanks and tabs stay literal except as a line's last octet, where they become "=20"
            // or "=09".
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                token = QByteArray(1, char(c));
            else
                token = QByteArray{"="} + hex[c >> 4] + hex[c & 0xf];
            // Leave room for the "=" of a soft break, except on the line's end.
            const qsizetype limit = last ? maxQuotedPrintable : maxQuotedPrintable - 1;
            // Example: at column 74, a 3-character "=C3" that is not last makes 77, above 75, so a
            // soft break comes first.
            if (column + token.size() > limit) {
                out += "=\r\n";
                column = 0;
            }
            out += token;
            column += token.size();
        }
        if (l + 1 < lines.size() || endsWithBreak)
            out += "\r\n";
    }
    return out;
}

} // namespace sentinora
