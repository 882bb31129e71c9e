#pragma once

#include "backup/ArchiveCheck.h"

#include <QJsonObject>
#include <QString>

namespace sentinora {

struct ServerStatus;

// The status as a short table for people: a first line in the
// monitoring-plugin form ("SENTINORA CRITICAL - ..."), the thresholds, one
// row per database, the main database's ultbackup, the mail queue, the disk
// and the agent's jobs.
QString statusTable(const ServerStatus& status);
// An archive's test for people: "testado ok", "COM DEFEITO", "não testado".
QString archiveTestText(ArchiveTest test, bool manifest = true);
// The same figures for machines.
QJsonObject statusJson(const ServerStatus& status);

} // namespace sentinora
