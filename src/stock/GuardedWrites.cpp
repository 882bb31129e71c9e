/*
 * Writes new quantities into one column, a batch of up to 200 rows per UPDATE. Each row is guarded
 * by the text it held when the run read it, or by a NULL check, so a row changed since then is not
 * overwritten. When a statement changes fewer rows than the batch holds, the batch is read back,
 * and every row not holding its new value is named in skipped(). Calls to add() queue rows, and
 * flush() must be called at the end to send the remainder.
 */
#include "GuardedWrites.h"

#include "db/Connection.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace sentinora {
namespace {

// Rows per statement: each statement holds the rows it writes (or, on
// MyISAM, the table) for a few milliseconds only.
constexpr qsizetype batchRows = 200;

// A value as the server writes a number out: it goes back between quotes.
bool numberText(const QString& text)
{
    // Accepts 1 to 70 characters of digits, signs, dots and exponent letters. Only text of this
    // shape is put between the quotes of the guard.
    static const QRegularExpression number(u"^[-+0-9.eE]{1,70}$"_s);
    return number.match(text).hasMatch();
}

} // namespace

GuardedWrites::GuardedWrites(Connection& db, QString table, QString key, QString column, QuantityColumn type)
    : m_db(db), m_table(std::move(table)), m_key(std::move(key)), m_column(std::move(column)), m_type(type)
{
}

void GuardedWrites::add(qint64 key, const QString& readText, double stored, qint64 name)
{
    // Text of any other shape is never sent; the row is listed as skipped straight away.
    if (!readText.isEmpty() && !numberText(readText)) {
        m_skipped.append(name);
        return;
    }
    m_pending.push_back({key, readText, stored, name});
    // A full batch is sent at once, so at most 200 rows wait at any time.
    if (qsizetype(m_pending.size()) >= batchRows)
        flush();
}

void GuardedWrites::flush()
{
    if (!m_pending.empty())
        send(m_pending);
    // The queue is cleared after sending even when some rows were skipped, because those rows are
    // recorded in m_skipped.
    m_pending.clear();
}

void GuardedWrites::send(const std::vector<Pending>& batch)
{
    QString cases;
    QStringList keys;
    QStringList guards;
    QStringList stillEmpty;
    for (const Pending& p : batch) {
        const QString key = QString::number(p.key);
        cases += u" when "_s + key + u" then "_s + m_type.sqlText(p.stored);
        keys.append(key);
        if (p.readText.isEmpty())
            stillEmpty.append(key);
        else
            guards.append(u'(' + key + u",'"_s + p.readText + u"')"_s);
    }
    QStringList unchanged;
    if (!guards.isEmpty())
        unchanged.append(u"("_s + m_key + u", concat("_s + m_column + u")) in ("_s + guards.join(u',') +
                         u')');
    if (!stillEmpty.isEmpty())
        unchanged.append(u"("_s + m_column + u" is null and "_s + m_key + u" in ("_s + stillEmpty.join(u',') +
                         u"))"_s);
    const int changed = m_db.execute({
        u"update "_s + m_table + u" set "_s + m_column + u"=case "_s + m_key + cases + u" end"_s,
        u" where "_s + m_key + u" in ("_s + keys.join(u',') + u")"_s,
        u" and ("_s + unchanged.join(u" or "_s) + u')',
    });
    m_written += changed;
    // When as many rows changed as the batch holds, every row took its new value and no read-back
    // is needed.
    if (changed >= int(batch.size()))
        return;
    // Some row held another value by then: those that do not hold the new
    // one now were changed by someone else and keep that change.
    QHash<qint64, double> now;
    m_db.forEachRow({u"select "_s + m_key + u", "_s + m_column + u" from "_s + m_table + u" where "_s +
                     m_key + u" in ("_s + keys.join(u',') + u")"_s},
                    [&](const QSqlQuery& row) {
                        // A NULL value is left out of the map, so that row counts as not holding
                        // its new value.
                        if (!row.value(1).isNull())
                            now.insert(row.value(0).toLongLong(), m_type.stored(row.value(1).toDouble()));
                    });
    for (const Pending& p : batch) {
        const auto it = now.constFind(p.key);
        // A key that is missing now, or holds another value after rounding to the column type,
        // goes to skipped under its name.
        if (it == now.cend() || *it != p.stored)
            m_skipped.append(p.name);
    }
}

void executeInBatches(Connection& db, const QString& head, const QStringList& items, const QString& tail)
{
    // 450 items run as three statements of 200, 200 and 50 items. An empty list runs none.
    for (qsizetype first = 0; first < items.size(); first += batchRows)
        db.execute({head + items.mid(first, batchRows).join(u',') + tail});
}

QString codeList(const QList<qint64>& codes)
{
    constexpr qsizetype shown = 20;
    QStringList texts;
    for (qsizetype i = 0; i < std::min(shown, codes.size()); ++i)
        texts.append(QString::number(codes[i]));
    QString list = texts.join(u", "_s);
    // 25 codes give the first twenty, then " e mais 5".
    if (codes.size() > shown)
        list += u" e mais "_s + QString::number(codes.size() - shown);
    return list;
}

} // namespace sentinora
