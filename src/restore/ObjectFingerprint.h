#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace sentinora {

class Connection;

// Some databases of the server, their character sets, and the views,
// routines, events and triggers in them, each with a digest of its
// definition: taken before and after a restore over every database its
// script can reach (a statement reaches a database only by naming it), it
// shows whether the restore changed anything outside its own database.
class ObjectFingerprint
{
public:
    static ObjectFingerprint read(Connection& server, const QStringList& databases);

    // What differs from `before`, one item each ("gatilho loja.tr alterado").
    QStringList changesSince(const ObjectFingerprint& before) const;

private:
    QMap<QString, QByteArray> m_items; // "kind `schema`.`name`" -> digest
};

} // namespace sentinora
