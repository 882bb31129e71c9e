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
// A backup without its manifest is "sem manifesto" (restaurar refuses it).
QString archiveTestText(ArchiveTest test, bool manifest = true);
// The same for machines, as every JSON output writes it: "good", "bad",
// "untested"; and back.
QString archiveTestName(ArchiveTest test);
ArchiveTest archiveTestFromName(const QString& name);
// The same figures for machines.
QJsonObject statusJson(const ServerStatus& status);

} // namespace sentinora
