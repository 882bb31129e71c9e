#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace sentinora {

// What a dump script creates, read back from its text: the tables with the
// number of rows their INSERT statements carry, the views, the stored
// routines and the triggers, and whether the script ends with the dump
// tool's completion line ("-- Dump completed on ..."), the tool's last
// word, which a script cut short by a full disk or a killed dump lacks.
//
// Reads the scripts the dump pass makes: mariadb-dump/mysqldump with
// complete inserts, hex blobs and quoted names. Statements inside the
// DELIMITER blocks of routines and triggers are their bodies, not the
// script's own, and are not counted.
class DumpScriptReader
{
public:
    struct Table
    {
        QString name;
        qint64 rows = 0;
        bool operator==(const Table&) const = default;
    };
    struct Routine
    {
        QString type; // "FUNCTION" or "PROCEDURE"
        QString name;
        bool operator==(const Routine&) const = default;
    };

    // The script's bytes, in order, in pieces of any size.
    void feed(QByteArrayView bytes);
    // After the last piece.
    void finish();

    bool completed() const { return m_completed; }
    // In the order the script creates them.
    QList<Table> tables() const;
    const QStringList& views() const { return m_views; }
    const QList<Routine>& routines() const { return m_routines; }
    const QStringList& triggers() const { return m_triggers; }

    // The whole script at once.
    static DumpScriptReader read(QByteArrayView script);

private:
    void line(QByteArrayView text);
    void insertStart(QByteArrayView text);
    void values(QByteArrayView text);
    void blockFirstLine(QByteArrayView text);
    Table& table(const QString& name);

    QByteArray m_partial;
    QByteArray m_lastLine; // the last line that was not blank
    bool m_completed = false;

    bool m_inBlock = false; // between "DELIMITER ;;" and "DELIMITER ;"
    bool m_blockSeen = false;

    // Inside the values of an INSERT.
    bool m_inInsert = false;
    QString m_insertTable;
    qint64 m_insertRows = 0;
    int m_depth = 0;
    char m_quote = 0; // the quote of the string being read, 0 outside strings
    bool m_escaped = false;

    QList<Table> m_tables;
    QStringList m_views;
    QList<Routine> m_routines;
    QStringList m_triggers;
};

} // namespace sentinora
