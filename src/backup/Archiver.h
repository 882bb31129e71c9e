#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QProcess;

namespace sentinora {

class Paths;

// Packs dump scripts in the background with the archiver found on the
// machine, one process per script, and keeps how each one ended: a script
// may only be removed once its archive is known to be good.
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
    static QStringList arguments(const Program& program, const QString& script, const QString& archiveBase);
    // The archiver's own test of an archive it made ("t").
    static QStringList testArguments(const Program& program, const QString& archive);

    // Starts packing `script`; returns at once with the archive's path.
    QString start(const Program& program, const QString& script, const QString& archiveBase);

    // Running until the archiver has ended and, when it succeeded, its test
    // of the archive too: only an archive that tested good Succeeded.
    Status status(const QString& script) const;
    // The archive of `script` exists, its archiver ended with success and
    // the archive passed the archiver's test.
    bool archived(const QString& script) const;
    int runningCount() const;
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
    };
    QProcess* launch(const QString& script, const QStringList& arguments);
    void onFinished(const QString& script);
    void fail(const QString& script, const QString& detail);

    QHash<QString, Job> m_jobs; // by script path
};

} // namespace sentinora
