#pragma once

#include "CompleteBackups.h"
#include "VerifyOutcome.h"

#include <QStringList>

namespace sentinora {

class ThrowawayServer;

// The test restore of one backup into the throwaway server, checked against
// its manifest: the restore ran without an error and the script's SHA-256
// matches; every table, view, routine and trigger of the manifest exists
// afterwards; each table holds exactly the manifest's row count. The
// backup's archive must pass the archiver's own test, as it is all that
// stays once retention removes the script; a backup whose script is gone is
// unpacked from its archive, into the server's private work folder.
class RestoreCheck
{
public:
    explicit RestoreCheck(ThrowawayServer& server) : m_server(server) {}

    // Where the client and the archivers are looked up (the PATH when empty).
    QStringList searchPath;

    // Fills the outcome's file, tables, rows and reasons; never throws for
    // a backup that does not restore, only says why.
    void run(const CompleteBackup& backup, VerifyOutcome& outcome) const;

    // `name` between backquotes, the ones inside doubled.
    static QString quoteName(const QString& name);
    // Unpacks the script of `archive` into `folder` (private: the script is
    // the shop's data); returns its path. Throws Error saying why not.
    static QString unpack(const QString& archive, const QString& folder, const QStringList& searchPath);

private:
    QString archiverFor(const QString& archive) const;
    // Throws Error saying why the archive failed its test.
    void testArchive(const QString& archive) const;
    QString unpack(const CompleteBackup& backup) const;
    QString restore(const QString& database, const QString& script) const;
    void compare(const BackupManifest& manifest, VerifyOutcome& outcome) const;

    ThrowawayServer& m_server;
};

} // namespace sentinora
