/*
 * Reads rows that arrive as one blank-separated text and turns each field into a number. `next`
 * walks a cursor through the text, and the typed accessors build on it. `ascii` and `parse` check
 * that a field is entirely a number, and any failure throws Error showing the start of the row.
 * `rowSelect` and `rowField` write the matching statement side. `scanRows` runs a KeyRangeScan and
 * gives each row's first column to the caller as RowFields.
 */
#include "RowFields.h"

#include "core/Errors.h"

#include <QSqlQuery>
#include <array>
#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// The longest field: a DECIMAL of 65 digits with its sign and point.
constexpr qsizetype longestField = 67;

// The field's characters as bytes: digits, signs, points and exponents (a
// DOUBLE column's text may have one); false for anything else.
bool ascii(QStringView field, std::array<char, longestField>& buffer)
{
    // A longer field cannot be a number of this kind, and this check also keeps the copy within
    // the buffer.
    if (field.size() > longestField)
        return false;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char16_t c = field[i].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E'))
            return false;
        // Every character kept is ASCII, so narrowing it to char keeps its value.
        buffer[size_t(i)] = char(c);
    }
    return true;
}

template <typename Number> bool parse(QStringView field, Number& value)
{
    std::array<char, longestField> buffer{};
    if (!ascii(field, buffer))
        return false;
    const char* end = buffer.data() + field.size();
    // from_chars must use the whole field: "1-2" passes `ascii`, but parsing stops at '-', so
    // `stop` falls short of `end` and the field is rejected.
    const auto [stop, error] = std::from_chars(buffer.data(), end, value);
    return error == std::errc() && stop == end;
}

} // namespace

void RowFields::malformed() const
{
    throw Error(u"Linha de movimento de estoque inválida: "_s + m_text.left(200).toString());
}

QStringView RowFields::next()
{
    // After the last field `m_at` is size + 1, so asking for one more field than the row has
    // throws. In "5 7", the third call starts at 4 > 3.
    if (m_at > m_text.size())
        malformed();
    qsizetype blank = m_text.indexOf(u' ', m_at);
    if (blank < 0)
        blank = m_text.size();
    const QStringView field = m_text.mid(m_at, blank - m_at);
    m_at = blank + 1;
    return field;
}

qint64 RowFields::integer()
{
    const std::optional<qint64> value = optionalInteger();
    if (!value)
        malformed();
    return *value;
}

std::optional<qint64> RowFields::optionalInteger()
{
    const QStringView field = next();
    if (field.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    if (!parse(field, value))
        malformed();
    return value;
}

std::optional<double> RowFields::quantity()
{
    const QStringView field = next();
    if (field.isEmpty())
        return std::nullopt;
    double value = 0;
    if (!parse(field, value))
        malformed();
    return value;
}

std::optional<qint32> RowFields::day()
{
    const std::optional<qint64> d = optionalInteger();
    return d ? std::optional<qint32>(qint32(*d)) : std::nullopt;
}

std::optional<qint32> RowFields::seconds()
{
    const std::optional<double> s = quantity();
    // Fractional seconds are dropped: 3600.75 gives 3600.
    return s ? std::optional<qint32>(qint32(std::floor(*s))) : std::nullopt;
}

QString rowSelect(const QStringList& fields)
{
    return QStringLiteral("select concat(") + fields.join(QStringLiteral(",' ',")) + u')';
}

QString rowField(const QString& expression)
{
    return QStringLiteral("ifnull(") + expression + QStringLiteral(",'')");
}

int scanRows(Connection& db, const QString& table, const QString& key,
             const KeyRangeScan::Statement& statement, const std::function<void(RowFields&)>& parse)
{
    KeyRangeScan scan(db, table, key);
    scan.run(statement, [&](const QSqlQuery& q) {
        // RowFields only views `text`, so it is valid only inside `parse`.
        const QString text = q.value(0).toString();
        RowFields f(text);
        parse(f);
    });
    // The number of range statements the scan ran.
    return scan.statements();
}

} // namespace sentinora
