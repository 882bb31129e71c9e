#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QProcess;

namespace sentinora {

class Paths;

// Packs dump scripts in the background with the archiver found on the
// machine, one process per script, and keeps how each one ended: a script
// may only be removed once its archive is known to be good. An archive is
// written under a temporary name and takes its own name only once the
// archiver ended well and its test passed: a file with an archive's name is
// always a whole one. The temporary file of an archive that failed, or whose
// archiver was stopped with this object, is removed.
class Archiver : public QObject
{
    Q_OBJECT
public:
    enum class Kind { WinRar, Rar, SevenZip };
    struct Program
    {
        QString path;
        Kind kind = Kind::SevenZip;
    };
    enum class Status { NotStarted, Running, Succeeded, Failed };

    explicit Archiver(QObject* parent = nullptr);
    ~Archiver() override;

    // Windows: WinRAR at the first of its three install paths. Elsewhere:
    // rar, then 7-Zip (7zz or 7z) in `searchPath` (the system's PATH when
    // empty). Nothing when none is installed.
    static std::optional<Program> find(const Paths& paths, const QStringList& searchPath = {});
    // The archive that packing `archiveBase`'s script makes: ".rar" or ".7z".
    static QString archivePath(const Program& program, const QString& archiveBase);
    // The name the archive is written under until it tested good.
    static QString temporaryPath(const QString& archive);
    // The suffix of that name, for the clean-up of a killed run's files.
    static QString temporarySuffix();
    // The archiver's arguments to pack `script` into `target`.
    static QStringList arguments(const Program& program, const QString& script, const QString& archiveBase,
                                 const QString& target);
    // The archiver's own test of an archive it made ("t").
    static QStringList testArguments(const Program& program, const QString& archive);

    // Starts packing `script`; returns at once with the archive's path.
    // `hold` is kept until the archive ended one way or the other (the lock
    // of the backup folder, which the pass that started it lets go sooner).
    QString start(const Program& program, const QString& script, const QString& archiveBase,
                  std::shared_ptr<void> hold = {});

    // Running until the archiver has ended and, when it succeeded, its test
    // of the archive too: only an archive that tested good Succeeded.
    Status status(const QString& script) const;
    // The archive of `script` exists, its archiver ended with success and
    // the archive passed the archiver's test.
    bool archived(const QString& script) const;
    int runningCount() const;
    // Removes the temporary archives in `folder` that no archiver of this
    // object is writing: a killed run's. Only for a holder of the backup
    // folder's lock, so that no other process is writing them either.
    QStringList removeAbandoned(const QString& folder) const;
    // Waits until every archiver started so far has ended; false when
    // `msecs` passed first (-1: no limit).
    bool waitForAll(int msecs = -1);

signals:
    // One archiver ended; `detail` tells why it failed.
    void finished(const QString& archive, bool succeeded, const QString& detail);

private:
    struct Job
    {
        QString archive;
        Status status = Status::NotStarted;
        QProcess* process = nullptr;
        Program program;
        bool testing = false; // the process is the archive's test
        std::shared_ptr<void> hold;
        quint64 stopEntry = 0; // the temporary archive, for a stop by a signal
    };
    QProcess* launch(const QString& script, const QStringList& arguments);
    void onFinished(const QString& script);
    void fail(const QString& script, const QString& detail);
    void succeed(const QString& script);

    QHash<QString, Job> m_jobs; // by script path
};

} // namespace sentinora
