#pragma once

#include <QStringView>
#include <optional>

namespace sentinora {

// The fields of one row that a statement sends as a single text, one blank
// between them, an empty value as nothing: one value per row instead of
// several spares the client most of its work turning values into numbers.
// Each accessor takes the next field; a field that is not the number asked
// for throws Error naming the row.
class RowFields
{
public:
    explicit RowFields(QStringView text) : m_text(text) {}

    qint64 integer();
    // An empty field is none.
    std::optional<qint64> optionalInteger();
    // The nearest double to the field's decimal text, as the database
    // driver turns it; none for an empty field.
    std::optional<double> quantity();
    bool flag() { return integer() != 0; }

private:
    QStringView next();
    [[noreturn]] void malformed() const;

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace sentinora
