#pragma once

#include "OffsiteStatus.h"
#include "backup/GoodBackups.h"
#include "core/JobStateFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sentinora {

// Levels of the monitoring-plugin convention, as exit statuses.
enum class Level { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// The worse of two levels: critical, then unknown, then warning, then OK.
Level worse(Level a, Level b);
QString levelName(Level level); // "OK", "WARNING", "CRITICAL", "UNKNOWN"

// The limits `estado` judges by, from the backup period HorasBKP.
struct StatusThresholds
{
    int backupHours = 6;
    qint64 backupWarningSecs() const;  // one period, at most 26 hours
    qint64 backupCriticalSecs() const; // two periods, at most 26 hours
    static constexpr qint64 mailWarningSecs = 3600;
    static constexpr qint64 jobCriticalSecs = 24 * 3600;
    static constexpr int ultBackupWarningDays = 3; // as the backup alert mail
    double diskCriticalPercent = 75.55;
};

struct DatabaseStatus
{
    DatabaseBackups backups;
    Level level = Level::Ok;
    QString problem;
    // When the agent first saw the database; invalid: not yet (counts as now).
    QDateTime watchedSince;
    // The latest test restore, when it failed: "de <time>: <reasons>"; empty
    // when it passed or none was made.
    QString failedCheck;
    // When the latest test restore ran; invalid: none recorded.
    QDateTime checked;

    // Whether the newest good backup says it is not a copy of one point in
    // time (its MyISAM tables were read while the shop sold). A manifest that
    // does not say, or none, counts as consistent.
    bool newestNotConsistent() const;
};

struct MailQueueStatus
{
    bool read = false;
    QString error;
    int pending = 0;
    QDateTime oldest; // invalid: no pending row, or none dated
};

struct DiskStatus
{
    QString path;
    qint64 total = 0;
    qint64 free = 0;
    QString error;
    double usedPercent() const;
};

// Everything `sentinoractl estado` finds, and the verdict.
struct ServerStatus
{
    QDateTime now;
    StatusThresholds thresholds;
    QString settingsFile;
    QString server; // "localhost (socket ...)" or the reason it could not be read
    bool serverRead = false;
    QString serverError;
    // Read by an account of the monitoring group, which may not read the
    // settings: the database was not asked, and is not judged.
    bool monitorOnly = false;
    // What the answer takes for granted because nothing it may read says it
    // (the agent has not written its summary yet): said beside the answer.
    QStringList guesses;
    QString mainDatabase;
    // The server was read and has no database of that name (a new machine
    // before its restore): its ultbackup and mail queue are not there.
    bool mainDatabaseMissing = false;
    QList<DatabaseStatus> databases;
    // Why the backup folder could not be listed; empty when it could (or is
    // not there yet). The backups are then unknown, not missing.
    QString backupFolderError;
    std::optional<QDateTime> ultBackup; // empty: not read; invalid inside: NULL
    QString ultBackupError;
    MailQueueStatus mail;
    DiskStatus disk;
    QString stateFile; // the agent's; evaluate() also reads the summary it keeps there
    QList<JobRecord> jobs;
    QString jobsError;
    OffsiteStatus offsite;
    // A table swap that was cut half-way and not yet finished: the
    // database it left half-swapped, or why its journal could not be read.
    QString unfinishedSwap;

    Level level = Level::Ok;
    QStringList problems;

    // Judges every part against the thresholds: sets each database's level,
    // the overall level and the list of problems.
    void evaluate();
};

} // namespace sentinora
