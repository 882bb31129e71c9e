// sentinora-backupbench: times one backup cycle (btnBKPClick) against the
// bare dump tool on the same databases, in one run, on the server of a
// settings file. The cycle's two alerts do nothing here: they send mail.
//
//   sentinora-backupbench --config FILE --root DIR [--rounds N]
//
// Runs `rounds` rounds (default 5) of: the bare dump of every database the
// cycle dumps, then the cycle. Prints each round and the medians, in
// seconds: the bare dump, the cycle as the window waits for it (its
// archivers still packing), and the cycle until its archivers ended; then
// the ratio of the cycle's median to the bare dump's. One warm-up dump
// before the first round fills the server's caches.
#include "BenchSession.h"
#include "backup/BackupAlerts.h"
#include "backup/BackupCycle.h"
#include "backup/BackupFiles.h"
#include "backup/BackupState.h"
#include "backup/ClientOptionFile.h"
#include "backup/DumpTool.h"
#include "config/IniFile.h"
#include "config/Paths.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "db/MainConnection.h"
#include "system/Platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace sentinora;
using namespace sentinora::bench;

namespace {

class NoAlerts final : public BackupAlerts
{
public:
    void EspacoEmDisco() override {}
    void EnviaEmailFaltaArquivo() override {}
};

// The dump tool alone, with the cycle's options, one database after another.
double bareDump(const QString& program, const ConnectionSettings& login, const QStringList& databases,
                const QString& folder)
{
    const ClientOptionFile options(login);
    QElapsedTimer timer;
    timer.start();
    for (const QString& database : databases) {
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.setStandardErrorFile(QProcess::nullDevice());
        tool.start(program,
                   QStringList{options.argument()} +
                       DumpTool::arguments(database, folder + u'/' + database + QStringLiteral(".sql")));
        if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
            throw Error(QStringLiteral("the dump tool failed on ") + database);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("settings file"),
                                          QStringLiteral("file"));
    const QCommandLineOption rootOption(
        QStringLiteral("root"), QStringLiteral("folder standing for drive C:"), QStringLiteral("dir"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("rounds to run"),
                                          QStringLiteral("n"), QStringLiteral("5"));
    parser.addOptions({configOption, rootOption, roundsOption});
    parser.process(app);
    if (!parser.isSet(configOption) || !parser.isSet(rootOption)) {
        print(QStringLiteral("usage: sentinora-backupbench --config FILE --root DIR"));
        return 2;
    }
    try {
        BenchSession session(parser.value(configOption), parser.value(rootOption));
        Connection& db = session.db;
        const Paths& paths = session.paths;
        JobContext& ctx = session.ctx;

        DatabaseList list(db);
        QStringList databases;
        for (const QString& name : list.read()) {
            if (!isExcludedDatabase(name))
                databases.append(name);
        }
        ConnectionSettings login = db.settings();
        login.database.clear();
        const QString program = DumpTool::find();
        QTemporaryDir bare(paths.root() + QStringLiteral("/bare-XXXXXX"));
        // Each dump writes new files, as the cycle does: overwriting the last
        // round's scripts would add their truncation to the bare dump's time.
        const auto roundFolder = [&bare](int round) {
            const QString folder = bare.path() + QStringLiteral("/%1").arg(round);
            QDir().mkpath(folder);
            return folder;
        };
        bareDump(program, login, databases, roundFolder(0));

        BackupState state(session.log);
        NoAlerts alerts;
        NullProgress pb;
        QList<double> bareTimes, cycleTimes, packedTimes;
        const int rounds = std::max(1, parser.value(roundsOption).toInt());
        for (int round = 1; round <= rounds; ++round) {
            bareTimes.append(bareDump(program, login, databases, roundFolder(round)));
            QElapsedTimer timer;
            timer.start();
            runBackupCycle(ctx, state, pb, alerts, 0);
            cycleTimes.append(double(timer.nsecsElapsed()) / 1e9);
            state.archiver().waitForAll();
            packedTimes.append(double(timer.nsecsElapsed()) / 1e9);
            print(QStringLiteral("round %1: bare dump tool %2 s, backup cycle %3 s, until packed %4 s")
                      .arg(round)
                      .arg(bareTimes.last(), 0, 'f', 2)
                      .arg(cycleTimes.last(), 0, 'f', 2)
                      .arg(packedTimes.last(), 0, 'f', 2));
            QThread::sleep(1); // the next cycle's scripts get a stamp of their own
        }

        qint64 scriptBytes = 0;
        for (const QString& script : state.memArquivo.mid(state.memArquivo.size() - databases.size()))
            scriptBytes += QFileInfo(script).size();
        print(QStringLiteral("databases: %1 (%2)")
                  .arg(databases.size())
                  .arg(databases.join(QStringLiteral(", "))));
        print(QStringLiteral("scripts of one cycle: %1 MB").arg(double(scriptBytes) / 1048576.0, 0, 'f', 1));
        print(QStringLiteral("median bare dump tool: %1 s").arg(median(bareTimes), 0, 'f', 2));
        print(QStringLiteral("median backup cycle: %1 s").arg(median(cycleTimes), 0, 'f', 2));
        print(QStringLiteral("median backup cycle until its archives are packed: %1 s")
                  .arg(median(packedTimes), 0, 'f', 2));
        print(QStringLiteral("cycle / bare dump: %1").arg(median(cycleTimes) / median(bareTimes), 0, 'f', 2));
        // A database the cycle could not dump or pack makes the figures moot.
        for (const QString& line : session.log.lines()) {
            if (line.startsWith(QStringLiteral("Backup não realizado")) ||
                line.startsWith(QStringLiteral("Erro")))
                print(line);
        }
    } catch (const Error& error) {
        print(error.message());
        return 1;
    }
    return 0;
}
