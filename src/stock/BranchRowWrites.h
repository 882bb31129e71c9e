#pragma once

#include "QuantityColumn.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace sentinora {

class Connection;

// Runs `head` + the items joined by commas + `tail`, a few thousand items per
// statement.
void executeInBatches(Connection& db, const QString& head, const QStringList& items, const QString& tail = QString());

// The estoquef writes of a chunk, gathered and sent together: duplicate rows
// deleted, new quantities of existing rows (written only where they differ
// from what the row holds, an empty quantity included) and new rows.
// Needs the session table filial_calculado.
class BranchRowWrites
{
public:
    BranchRowWrites(Connection& db, const QuantityColumn& column) : m_db(db), m_column(column) {}

    void remove(qint64 codestfil) { m_removed.push_back(codestfil); }
    void set(qint64 codestfil, double stored);
    void insert(qint64 codprod, double stored, const QString& branch);
    // Sends the deletes, then the new quantities, then the new rows.
    void flush();

private:
    Connection& m_db;
    const QuantityColumn& m_column;
    std::vector<qint64> m_removed;
    QStringList m_quantities;
    QStringList m_rows;
};

} // namespace sentinora
