#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace sentinora {

class Paths;

// What a table swap (`restaurar --substituir`) is about to do, written
// before it changes anything and kept until it has ended, so that a swap
// cut by a kill or a power cut is finished or undone by the next command
// (TableSwap::finishInterrupted), and `estado` says one is unfinished.
// The file is the owner's only: it holds the definitions of the shop's
// views, routines and triggers.
struct SwapJournal
{
    QString live;     // the database whose tables are swapped
    QString restored; // where the restored tables come from
    QString aside;    // where the live tables go
    QStringList oldTables, newTables;
    QJsonArray oldObjects, newObjects; // SchemaObjects, as written by toJson
    // The last step begun: "inicio", "gatilhos", "renomeado", "objetos".
    QString step;
    qint64 pid = 0;

    static QString pathFor(const Paths& paths);
    // The same path, from the agent's state file, which it lies beside.
    static QString besideStateFile(const QString& stateFile);

    // Written whole, flushed to the disk, then put in place: the file
    // holds this journal or the one before, never a part. Throws Error.
    void write(const QString& path) const;
    // Nothing when there is no journal. Throws Error when it cannot be read.
    static std::optional<SwapJournal> read(const QString& path);
    // Throws Error when it stays.
    static void remove(const QString& path);
};

} // namespace sentinora
