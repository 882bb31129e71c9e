#pragma once

#include "config/Settings.h"

#include <QString>
#include <QStringList>

namespace sentinora {

// Puts a restored database in the place of the live one: the live tables
// move aside into a new database and the restored ones move in with one
// RENAME TABLE, then the restored views, routines and triggers are created
// in the live database (the live ones go aside with its tables). The shop
// sees either its old tables or the restored ones, never a mix; when a step
// fails, everything moved goes back and the live database is as it was.
class TableSwap
{
public:
    explicit TableSwap(ConnectionSettings login) : m_login(std::move(login)) {}

    // `aside` must not exist yet; `restored` is dropped once emptied.
    // Throws Error saying which step failed; returns what went wrong after
    // the swap succeeded (the old objects not made again beside the old tables).
    QStringList run(const QString& live, const QString& restored, const QString& aside) const;

private:
    ConnectionSettings m_login;
};

} // namespace sentinora
