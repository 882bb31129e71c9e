#pragma once

#include "Restic.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace sentinora {

struct JobContext;

// What one copy added to the repository (restic's --json summary).
struct CopySummary
{
    QString snapshot;
    qint64 bytesAdded = 0;
    double seconds = 0;
    QStringList databases;
};

// The copy after a backup pass: the pass's new complete scripts with their
// manifests (the plain scripts, which deduplicate well between periods) go
// into one restic snapshot tagged "sentinora" and with each database's
// name, its host the machine's name. The first copy creates the repository.
// The outcome goes to the activity log and to the state file ("remoto");
// a failure is one line on the log and on the reporter, and never touches
// the local backups.
class OffsiteCopy
{
public:
    OffsiteCopy(JobContext& ctx, const Restic& restic);

    // Copies `scripts` (those complete and with a manifest); false, logged
    // and reported, when the copy failed.
    bool copy(const QStringList& scripts);
    const CopySummary& summary() const { return m_summary; }

    // The summary of restic's `backup --json` output; empty snapshot when
    // there is none.
    static CopySummary parseSummary(const QByteArray& output);
    // The repository as the log shows it: a password in it hidden.
    static QString shown(const QString& repository);
    // Creates the repository when there is none yet (logged); false,
    // logged and reported, when it could not be reached or created.
    static bool ensureRepository(JobContext& ctx, const Restic& restic);
    // Logs and reports a failed step, and records it in the state file.
    // `unopened`: the repository itself could not be opened (restic's
    // ResticRun::cannotOpen).
    static void fail(JobContext& ctx, const QString& step, const QString& reason, bool unopened = false);
    // Records a failed step in the state file only, for a step that ends
    // by throwing its failure (printed once, by whoever catches it).
    static void recordFailure(JobContext& ctx, const QString& step, const QString& reason, bool unopened);
    // Records that a step opened the repository: an earlier "cannot open"
    // is over.
    static void recordOpened(JobContext& ctx);

    // The state file's member: "bancos" with each database's newest copy
    // ({"hora", "snapshot"}), "copia", "limpeza", "conferencia" with each
    // step's last run, and "repositorio" with whether the last step that
    // tried could open the repository ({"hora", "ok", "erro"}).
    static const QString stateSection;
    static const QString repositoryMember;
    // The newest copy of each database, from the state file.
    static QHash<QString, QDateTime> newestCopies(const QString& stateFile);

private:
    JobContext& m_ctx;
    const Restic& m_restic;
    CopySummary m_summary;
};

} // namespace sentinora
