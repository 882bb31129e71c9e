/*
 * Checks the encoders that build outgoing headers and bodies: cleaning of header text and
 * recipient lists, naming of addresses unfit for the envelope, and RFC 2047 encoded words. They
 * also cover quoted or encoded display names, header folding, the date form, and the choice
 * between a 7-bit and a quoted-printable body. decodeWords undoes encoded words and checks their
 * shape on the way, so the checks compare decoded bytes instead of one exact encoding.
 */
#include "mail/MailHeaders.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace sentinora;

namespace {

// The text carried by a run of encoded words, checking their form on the way.
QByteArray decodeWords(const QByteArray& encoded)
{
    QByteArray utf8;
    // Words are separated by single blanks. Each must be at most 75 characters long, start with
    // =?UTF-8?B? and end with ?=.
    for (const QByteArray& word : encoded.split(' ')) {
        EXPECT_LE(word.size(), 75) << word.constData();
        EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
        // The prefix has 10 characters and the suffix 2, so the Base64 payload is what lies
        // between them.
        const QByteArray chunk = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        QStringDecoder decoder(QStringDecoder::Utf8);
        // A new decoder for each word reports an error when a multibyte character starts in one
        // word and ends in the next. The raw chunks are then joined to rebuild the text.
        const QString text = decoder(chunk);
        EXPECT_FALSE(decoder.hasError()) << "a character split between words: " << word.constData();
        utf8 += chunk;
    }
    return utf8;
}

} // namespace

TEST(MailHeaders, HeaderTextCannotEndTheHeader)
{
    // CR, LF, NUL, DEL and the line separator U+2028 are dropped, so a CRLF can never start a new
    // header. A tab becomes a blank, and non-ASCII letters stay as they are.
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Oi\r\nBcc: intruso@x.com"), QStringLiteral("OiBcc: intruso@x.com")},
        {QStringLiteral("a\nb\rc"), QStringLiteral("abc")},
        {QStringLiteral("tab\there"), QStringLiteral("tab here")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x") + QChar(0x7f), QStringLiteral("nulx")},
        {QStringLiteral("linha") + QChar(0x2028) + QStringLiteral("outra"), QStringLiteral("linhaoutra")},
        {QStringLiteral("Promoção de Açaí"), QStringLiteral("Promoção de Açaí")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerText(c.in), c.out) << c.in.toStdString();
}

TEST(MailHeaders, SplitRecipientsOnEverySeparator)
{
    const struct
    {
        QString in;
        QStringList out;
    } cases[] = {
        {QStringLiteral("a@x.com;b@y.com"), {QStringLiteral("a@x.com"), QStringLiteral("b@y.com")}},
        {QStringLiteral(" a@x.com , b@y.com | c@z.com "),
         {QStringLiteral("a@x.com"), QStringLiteral("b@y.com"), QStringLiteral("c@z.com")}},
        {QStringLiteral("a@x.com;; ;"), {QStringLiteral("a@x.com")}},
        {QStringLiteral("a@x.com\r\n;b@y.com\r\nBcc: c@z.com"),
         {QStringLiteral("a@x.com"), QStringLiteral("b@y.comBcc: c@z.com")}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitRecipients(c.in), c.out) << c.in.toStdString();
}

TEST(MailHeaders, AnAddressThatWouldChangeTheEnvelopeIsNamed)
{
    // An empty result means every entry is a bare address. Otherwise the offending entry is
    // returned in cleaned form: a "> NOTIFY=..." tail or a name with angle brackets is named, a
    // control character is dropped from the named text, and a tab shows as a blank.
    const struct
    {
        QString in;
        QString unfit;
    } cases[] = {
        {QStringLiteral(" a@x.com , b@y.com | c@z.com "), {}},
        {QStringLiteral("a@x.com;; ;"), {}},
        {QString(), {}},
        {QStringLiteral("a@b.exemplo>  NOTIFY=SUCCESS"), QStringLiteral("a@b.exemplo>  NOTIFY=SUCCESS")},
        {QStringLiteral("ok@x.com; Ana <ana@x.com>"), QStringLiteral("Ana <ana@x.com>")},
        {QStringLiteral("a@x.com\r\n;b@y.com\r\nBcc: c@z.com"), QStringLiteral("b@y.comBcc: c@z.com")},
        {QStringLiteral("a@x\u0001.com"), QStringLiteral("a@x.com")},
        {QStringLiteral("ana@x.com\tbia@y.com"), QStringLiteral("ana@x.com bia@y.com")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unfitRecipient(c.in), c.unfit) << c.in.toStdString();
}

TEST(MailHeaders, EncodedWordsOnlyWhereNeededAndNeverSplitACharacter)
{
    // Plain ASCII is left as it is.
    EXPECT_EQ(encodeHeaderText(QStringLiteral("Backup sem ser executado")), "Backup sem ser executado");

    // Non-ASCII text, ASCII that already looks like an encoded word, and a long text with
    // characters of two to four UTF-8 bytes at every offset must all come back byte for byte.
    const QString texts[] = {
        QStringLiteral("Espaço em Disco do HD"),
        QStringLiteral("=?UTF-8?B?not-a-word?="),
        // Long, with two-, three- and four-byte characters at every offset.
        QString(QStringLiteral("çã€😀 ")).repeated(20),
    };
    for (const QString& text : texts) {
        const QByteArray encoded = encodeHeaderText(text);
        EXPECT_EQ(decodeWords(encoded), text.toUtf8()) << encoded.constData();
    }
}

TEST(MailHeaders, MailboxQuotesOrEncodesTheName)
{
    const QByteArray address = " <naoresponda@fabricante.test>";
    // With no name, the address stands alone in angle brackets.
    EXPECT_EQ(mailbox({}, QStringLiteral("naoresponda@fabricante.test")), "<naoresponda@fabricante.test>");
    EXPECT_EQ(
        mailbox(QStringLiteral("Sistema de Backup  - Loja"), QStringLiteral("naoresponda@fabricante.test")),
        "\"Sistema de Backup  - Loja\"" + address);
    // Quotes and backslashes in the name are each escaped with a backslash inside the quoted name.
    EXPECT_EQ(mailbox(QStringLiteral("Ana \"A\" \\"), QStringLiteral("naoresponda@fabricante.test")),
              "\"Ana \\\"A\\\" \\\\\"" + address);
    // Line breaks are dropped from both the name and the address.
    EXPECT_EQ(mailbox(QStringLiteral("Ana\r\nBcc: x@y"), QStringLiteral("naoresponda@fabricante.test\r\n")),
              "\"AnaBcc: x@y\"" + address);
    // A non-ASCII name becomes encoded words placed before the bracketed address.
    const QByteArray encoded = mailbox(QStringLiteral("João"), QStringLiteral("naoresponda@fabricante.test"));
    ASSERT_TRUE(encoded.endsWith(address));
    EXPECT_EQ(decodeWords(encoded.chopped(address.size())), QStringLiteral("João").toUtf8());
}

TEST(MailHeaders, FoldingKeepsTheValue)
{
    // A short value stays on one line after the name and ": ".
    EXPECT_EQ(foldedHeader("Subject", "curto"), "Subject: curto");

    const QByteArray value = "Sistema de Backup  - " + QByteArray("palavra ").repeated(20) + "fim";
    // Folding only puts a CRLF before a blank that is already there. Every line is then at most 78
    // characters plus the CR and none is blank, and deleting each CRLF gives back "Subject: " and
    // the value.
    const QByteArray folded = foldedHeader("Subject", value);
    EXPECT_TRUE(folded.contains("\r\n "));
    for (const QByteArray& line : folded.split('\n')) {
        EXPECT_LE(line.size(), 79) << line.constData(); // 78 and the CR
        EXPECT_FALSE(line.trimmed().isEmpty());
    }
    QByteArray unfolded = folded;
    unfolded.replace("\r\n", "");
    EXPECT_EQ(unfolded, "Subject: " + value);
}

TEST(MailHeaders, DateInInternetForm)
{
    // English day and month names, a two-digit day, and the offset as sign, hours and minutes: -3
    // h gives -0300 and +5.5 h gives +0530.
    EXPECT_EQ(headerDate(QDateTime(QDate(2025, 5, 9), QTime(14, 7, 0), QTimeZone(-3 * 3600))),
              "Fri, 09 May 2025 14:07:00 -0300");
    EXPECT_EQ(headerDate(QDateTime(QDate(2024, 12, 1), QTime(6, 5, 4), QTimeZone(5 * 3600 + 1800))),
              "Sun, 01 Dec 2024 06:05:04 +0530");
}

TEST(MailHeaders, BodyEncodingFollowsTheText)
{
    // LF, CRLF and a lone CR all become CRLF, and a final CRLF is added.
    EXPECT_EQ(bodyLines(QStringLiteral("a\nb\r\nc\rd")), "a\r\nb\r\nc\r\nd\r\n");

    // isSevenBit is false for non-ASCII bytes, a bare LF or a line of 999 characters.
    // quotedPrintable writes "=" as =3D and non-ASCII bytes as =XX in upper hex. A blank or tab
    // before a line end becomes =20 or =09, and a bare LF becomes CRLF.
    const struct
    {
        QByteArray crlf;
        bool sevenBit;
        QByteArray qp;
    } cases[] = {
        {"<b>Oferta</b> = 10%\r\n", true, "<b>Oferta</b> =3D 10%\r\n"},
        {"Espa\xc3\xa7o\r\n", false, "Espa=C3=A7o\r\n"},
        {"blank at end \r\ntab\t\r\n", true, "blank at end=20\r\ntab=09\r\n"},
        {"bare\nLF", false, "bare\r\nLF"},
        {QByteArray("x").repeated(999) + "\r\n", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSevenBit(c.crlf), c.sevenBit) << c.crlf.left(40).constData();
        // A row with an empty qp checks only the 7-bit answer.
        if (!c.qp.isEmpty()) {
            EXPECT_EQ(quotedPrintable(c.crlf), c.qp);
        }
    }

    const QByteArray longLine = QByteArray("x").repeated(200) + "\r\n";
    // A 200-character line is cut by soft breaks, "=" then CRLF, so that no line exceeds 76
    // characters plus the CR. Removing the soft breaks restores the input.
    const QByteArray qp = quotedPrintable(longLine);
    for (const QByteArray& line : qp.split('\n'))
        EXPECT_LE(line.size(), 77); // 76 and the CR
    QByteArray joined = qp;
    EXPECT_EQ(joined.replace("=\r\n", ""), longLine);
}
