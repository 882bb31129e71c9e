#pragma once

#include <QByteArray>
#include <QString>

namespace sentinora {

struct ServerStatus;

// The status in the text format of Prometheus' exposition, for the node
// exporter's text-file collector: the figures `estado` judges, by database
// (label "database") and by job (label "task": "job" is the label the
// scraper gives its own targets), in base units (seconds since the epoch
// for times, bytes, ratios). A figure the status does not hold (no good
// backup yet, a mail queue not read) has no sample. Holds no secret: no
// server address, account or path.
QByteArray statusMetrics(const ServerStatus& status, const QString& version);

// Keeps the metrics file `sentinora.prom` in a folder: each write goes to a
// temporary name in the same folder (one the collector does not read) and
// then takes the file's name, so a reader sees the old file or the new one,
// never half of one. The file is owner-writable and world-readable (0644),
// whatever the process's umask.
class MetricsFile
{
public:
    static inline const QString fileName = QStringLiteral("sentinora.prom");

    explicit MetricsFile(QString folder);

    const QString& folder() const { return m_folder; }
    QString path() const;
    // Throws Error saying what failed (the folder missing, a full disk).
    void write(const QByteArray& text) const;

private:
    QString m_folder;
};

} // namespace sentinora
