#pragma once

#include "QuantityColumn.h"

#include <QList>
#include <QString>
#include <vector>

namespace sentinora {

class Connection;

// Writes new figures into one quantity column of a shop table while the
// shop works: a few hundred rows per statement, each statement its own
// commit, and each row only where the column still holds the value the run
// read before it worked the figure out. A row changed in the meantime (a
// sale, a transfer) keeps the shop's value; it is listed in skipped() and
// the next run, which sees that change, puts it right.
class GuardedWrites
{
public:
    // `table`, `key` (its integer primary key) and `column` are our own
    // fixed names, never outside input.
    GuardedWrites(Connection& db, QString table, QString key, QString column, QuantityColumn type);

    // `readText` is the column's value as the server wrote it out when the
    // run read it (concat(column)), empty for an empty (NULL) value;
    // `stored` the new value as the column will hold it. `name` is what
    // skipped() lists for the row (the product, where the key is not).
    void add(qint64 key, const QString& readText, double stored, qint64 name);
    // Sends what was added.
    void flush();

    qsizetype written() const { return m_written; }
    const QList<qint64>& skipped() const { return m_skipped; }

private:
    struct Pending
    {
        qint64 key;
        QString readText;
        double stored;
        qint64 name;
    };
    void send(const std::vector<Pending>& batch);

    Connection& m_db;
    QString m_table;
    QString m_key;
    QString m_column;
    QuantityColumn m_type;
    std::vector<Pending> m_pending;
    qsizetype m_written = 0;
    QList<qint64> m_skipped;
};

// Runs `head` + items joined by commas + `tail` a few hundred items per
// statement.
void executeInBatches(Connection& db, const QString& head, const QStringList& items,
                      const QString& tail = {});

// A short list of codes for a log line: the first twenty, then how many
// more.
QString codeList(const QList<qint64>& codes);

} // namespace sentinora
