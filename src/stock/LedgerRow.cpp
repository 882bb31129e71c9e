/*
 * Turns one ledger text row into a LedgerRow: fromText cuts it at its first three blanks into four
 * fields, and number reads each field through ascii, which bounds its length and characters and
 * copies it into a stack buffer for std::from_chars. Every rejection goes through malformed, which
 * throws Error quoting at most 200 characters of the row.
 */
#include "LedgerRow.h"

#include "core/Errors.h"

#include <array>
#include <charconv>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// The longest field: a DECIMAL of 65 digits with its sign and point.
constexpr qsizetype longestField = 67;

[[noreturn]] void malformed(QStringView text)
{
    throw Error(u"Linha do razão de estoque inválida: "_s + text.left(200).toString());
}

// The field's characters as bytes: digits, signs, points and exponents
// (a DOUBLE column's text may have one).
std::string_view ascii(QStringView field, std::array<char, longestField>& buffer, QStringView text)
{
    if (field.size() > longestField)
        malformed(text);
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char16_t c = field[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
            malformed(text);
        buffer[size_t(i)] = char(c);
    }
    return {buffer.data(), size_t(field.size())};
}

template <typename Number> Number number(QStringView field, QStringView text)
{
    if (field.isEmpty())
        return Number{};
    std::array<char, longestField> buffer{};
    const std::string_view bytes = ascii(field, buffer, text);
    Number value{};
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    // A partly read field fails too: "1-2" passes ascii, but from_chars stops at the minus.
    if (error != std::errc() || end != bytes.data() + bytes.size())
        malformed(text);
    return value;
}

} // namespace

LedgerRow LedgerRow::fromText(QStringView text)
{
    std::array<QStringView, 4> fields;
    qsizetype start = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The last field runs to the end of the text, so a fourth blank stays inside it and fails
        // the parse; "12 -3.5  1" gives the fields "12", "-3.5", "" and "1", and so {12, -3.5, 0,
        // true}.
        const qsizetype blank = i + 1 < fields.size() ? text.indexOf(u' ', start) : text.size();
        if (blank < 0)
            malformed(text);
        fields[i] = text.mid(start, blank - start);
        start = blank + 1;
    }
    if (fields[0].isEmpty())
        malformed(text);
    return {number<qint64>(fields[0], text), number<double>(fields[1], text), number<double>(fields[2], text),
            number<int>(fields[3], text) == 1};
}

} // namespace sentinora
