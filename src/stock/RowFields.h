#pragma once

#include "db/KeyRangeScan.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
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
    // A day number (TO_DAYS) or whole seconds of a time; none when empty.
    std::optional<qint32> day();
    std::optional<qint32> seconds();

private:
    QStringView next();
    [[noreturn]] void malformed() const;

    QStringView m_text;
    qsizetype m_at = 0;
};

// The statement side of such a row: `select concat(f1,' ',f2,…)`, and a
// field that is empty text where its value is NULL (one NULL would make the
// whole text NULL).
QString rowSelect(const QStringList& fields);
QString rowField(const QString& expression);

// Reads `table` by ranges of its integer `key` (KeyRangeScan) with
// `statement`, whose one column is such a row, and hands each to `parse`.
// Returns the statements run.
int scanRows(Connection& db, const QString& table, const QString& key,
             const KeyRangeScan::Statement& statement, const std::function<void(RowFields&)>& parse);

} // namespace sentinora
