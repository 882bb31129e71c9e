/*
 * Gathers a chunk's estoquef changes as SQL value text and sends them all in flush. remove, set
 * and insert only append; nothing reaches the database until flush, which then empties the lists.
 */
#include "BranchRowWrites.h"

#include "db/Connection.h"

using namespace Qt::StringLiterals;

namespace sentinora {
void executeInBatches(Connection& db, const QString& head, const QStringList& items, const QString& tail)
{
    // Items per statement: a few tens of kilobytes.
    constexpr qsizetype batch = 2000;
    // An empty list runs no statement, so an "in ()" with nothing inside is never sent.
    for (qsizetype first = 0; first < items.size(); first += batch)
        db.execute({head + items.mid(first, batch).join(u',') + tail});
}

void BranchRowWrites::set(qint64 codestfil, double stored)
{
    // The quantity is written by the column's own sqlText, in the form the column stores.
    m_quantities.append(u'(' + QString::number(codestfil) + u',' + m_column.sqlText(stored) + u')');
}

void BranchRowWrites::insert(qint64 codprod, double stored, const QString& branch)
{
    // `branch` is put into the statement as given.
    m_rows.append(u'(' + QString::number(codprod) + u',' + m_column.sqlText(stored) + u',' + branch + u')');
}

void BranchRowWrites::flush()
{
    QStringList removed;
    for (qint64 id : m_removed)
        removed.append(QString::number(id));
    // Deletes go first, so a row being removed is not updated afterwards.
    executeInBatches(m_db, u"delete from estoquef where codestfil in ("_s, removed, u")"_s);

    if (!m_quantities.isEmpty()) {
        // Emptied first so that only this chunk's quantities take part in the join.
        m_db.execute({u"delete from filial_calculado"_s});
        executeInBatches(m_db, u"insert into filial_calculado (codestfil, qt) values "_s, m_quantities);
        // The chunk's new quantities look up their rows, not the other way
        // round: the write touches the chunk's rows only.
        m_db.execute({
            u"update filial_calculado straight_join estoquef on estoquef.codestfil=filial_calculado.codestfil"_s,
            u" set estoquef.qt=filial_calculado.qt"_s,
            u" where not (estoquef.qt <=> filial_calculado.qt)"_s,
        });
    }

    executeInBatches(m_db, u"insert into estoquef (codprod, qt, codfilial) values "_s, m_rows);

    // Cleared only after every statement has been sent; an exception from execute leaves the
    // gathered writes in place.
    m_removed.clear();
    m_quantities.clear();
    m_rows.clear();
}

} // namespace sentinora
