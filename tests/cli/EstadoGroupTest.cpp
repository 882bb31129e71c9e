// sentinoractl estado run by a monitoring system's account, which may not
// read the settings: as a member of the installation's group it answers from
// the agent's state file and the backup folder; outside the group it says
// which permission is missing. The accounts are the nobody user with and
// without a group of the test's own (setpriv), so no account is made.
#include "CtlRunner.h"
#include "core/JobStateFile.h"
#include "core/StateSection.h"
#include "offsite/OffsiteCopy.h"
#include "status/StatusSummary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

constexpr gid_t monitoringGroup = 47113; // a group no account of this machine has
constexpr uid_t nobody = 65534;

// Runs sentinoractl as nobody; `member`: with the monitoring group.
CtlRun runAsNobody(const QString& program, const QStringList& arguments, bool member)
{
    QProcess process;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    const QStringList identity{
        QStringLiteral("--reuid=%1").arg(nobody), QStringLiteral("--regid=%1").arg(nobody),
        member ? QStringLiteral("--groups=%1").arg(monitoringGroup) : QStringLiteral("--clear-groups")};
    process.start(QStringLiteral("setpriv"), identity + QStringList{program} + arguments);
    CtlRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// What a file lets its group and the others do.
QFile::Permissions othersRights(const QString& path)
{
    return QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

void setOwnership(const QString& path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), 0, monitoringGroup), 0) << name.constData();
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << name.constData();
}

} // namespace

TEST(EstadoGroup, AMemberReadsTheStateAndTheFolderAndAStrangerIsToldWhichPermissionIsMissing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another account";
    DumpScene shop(QStringLiteral("grupo"));
    if (QStorageInfo(shop.dir.path()).bytesAvailable() * 100 <
        QStorageInfo(shop.dir.path()).bytesTotal() * (100 - 75.55))
        GTEST_SKIP() << "this machine's disk is above the alert threshold: every answer would be critical";

    // Laid out as the package lays it out: the program and its folder open to
    // all, the settings root's only, the root and the backup folders listed by
    // the group (set-group-ID, so what the agent writes there is the group's).
    QTemporaryDir install(QStringLiteral("/tmp/sentinora-grupo-XXXXXX"));
    ASSERT_EQ(::chmod(QFile::encodeName(install.path()).constData(), 0755), 0);
    const QString program = install.filePath(QStringLiteral("sentinoractl"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SENTINORA_BINARY_DIR "/src/cli/sentinoractl"), program));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const QString etc = install.filePath(QStringLiteral("etc"));
    QDir().mkpath(etc);
    ASSERT_EQ(::chmod(QFile::encodeName(etc).constData(), 0700), 0);
    const QString settings = etc + QStringLiteral("/sentinora.ini");
    ASSERT_TRUE(QFile::copy(shop.config, settings));
    const QString root = install.filePath(QStringLiteral("c"));
    QDir().mkpath(root + QStringLiteral("/bkp/bkp"));
    for (const QString& folder : {root, root + QStringLiteral("/bkp"), root + QStringLiteral("/bkp/bkp")})
        setOwnership(folder, S_ISGID | 0750);
    const QStringList common{QStringLiteral("--config"), settings, QStringLiteral("--root"), root};

    // A real backup by root: the dump keeps the folder private, but listed by the group.
    const CtlRun backup = runSentinoractl(common + QStringList{QStringLiteral("backup")});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString();
    const QString folder = root + QStringLiteral("/bkp/bkp");
    EXPECT_EQ(othersRights(folder), QFile::ReadGroup | QFile::ExeGroup);
    const QStringList scripts = QDir(folder).entryList({QStringLiteral("*.sql")}, QDir::Files);
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_EQ(othersRights(folder + u'/' + scripts.first()), QFile::Permissions()); // shop data: root's only

    // What the agent keeps for the group.
    StatusSummary summary;
    summary.backupHours = 6;
    summary.backupFolder = folder;
    summary.server = QStringLiteral("localhost");
    summary.mainDatabase = shop.scratch.name();
    summary.offsiteRepository = QStringLiteral("/srv/copias");
    summary.written = QDateTime::currentDateTime();
    const QString stateFile = root + QStringLiteral("/estado.json");
    summary.write(stateFile);
    // and the off-site copy of this backup, as the copy records it
    updateStateSection(stateFile, OffsiteCopy::stateSection, [&](QJsonObject& section) {
        section.insert(
            QStringLiteral("bancos"),
            QJsonObject{{shop.scratch.name(),
                         QJsonObject{{QStringLiteral("hora"), summary.written.toString(Qt::ISODate)}}}});
    });
    JobStateFile(stateFile).recordEnd(QStringLiteral("backup"), summary.written, summary.written, true, {});
    EXPECT_EQ(othersRights(stateFile), QFile::ReadGroup);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(stateFile).constData(), &info), 0);
    EXPECT_EQ(info.st_gid, monitoringGroup);

    const CtlRun member = runAsNobody(program, common + QStringList{QStringLiteral("estado")}, true);
    EXPECT_EQ(member.exitCode, 0) << member.out.toStdString() << member.err.toStdString();
    EXPECT_TRUE(member.out.startsWith(QStringLiteral("SENTINORA OK - servidor seguro\n")))
        << member.out.toStdString();
    EXPECT_TRUE(member.out.contains(QStringLiteral("sem acesso ao servidor"))) << member.out.toStdString();
    EXPECT_TRUE(member.out.contains(shop.scratch.name())) << member.out.toStdString();

    const CtlRun json =
        runAsNobody(program, common + QStringList{QStringLiteral("estado"), QStringLiteral("--json")}, true);
    const QJsonObject answer = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(answer.value(QStringLiteral("status")).toInt(-1), 0) << json.out.toStdString();
    EXPECT_TRUE(
        answer.value(QStringLiteral("server")).toObject().value(QStringLiteral("monitorOnly")).toBool());
    const QJsonArray databases = answer.value(QStringLiteral("databases")).toArray();
    ASSERT_EQ(databases.size(), 1) << json.out.toStdString();
    EXPECT_TRUE(databases.first().toObject().value(QStringLiteral("judgedByName")).toBool());
    EXPECT_EQ(answer.value(QStringLiteral("jobs")).toArray().size(), 1);

    // Before the agent wrote its summary: the copies come from the state
    // file, and what is taken for granted is said.
    {
        QFile state(stateFile);
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        QJsonObject top = QJsonDocument::fromJson(state.readAll()).object();
        state.close();
        top.remove(StatusSummary::section);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
        state.write(QJsonDocument(top).toJson());
    }
    const CtlRun guessed =
        runAsNobody(program, common + QStringList{QStringLiteral("estado"), QStringLiteral("--json")}, true);
    const QJsonObject guess = QJsonDocument::fromJson(guessed.out.toUtf8()).object();
    EXPECT_EQ(guess.value(QStringLiteral("status")).toInt(-1), 0) << guessed.out.toStdString();
    EXPECT_TRUE(
        guess.value(QStringLiteral("offsite")).toObject().value(QStringLiteral("configured")).toBool())
        << guessed.out.toStdString();
    const QJsonArray guesses = guess.value(QStringLiteral("guesses")).toArray();
    EXPECT_TRUE(std::any_of(guesses.begin(), guesses.end(), [](const QJsonValue& g) {
        return g.toString().startsWith(QStringLiteral("HorasBKP=6, o padrão"));
    })) << guessed.out.toStdString();
    const CtlRun guessedTable = runAsNobody(program, common + QStringList{QStringLiteral("estado")}, true);
    EXPECT_TRUE(guessedTable.out.contains(QStringLiteral("\nSuposição: HorasBKP=6, o padrão")))
        << guessedTable.out.toStdString();
    summary.write(stateFile);

    // The usual verdicts: a backup folder without a good backup for two days is critical.
    const QDateTime old = QDateTime::currentDateTime().addDays(-3);
    const QJsonObject seen{{shop.scratch.name(), old.toString(Qt::ISODate)}};
    for (const QString& file : QDir(folder).entryList({shop.scratch.name() + u'*'}, QDir::Files))
        QFile::remove(folder + u'/' + file);
    QFile state(stateFile);
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    QJsonObject top = QJsonDocument::fromJson(state.readAll()).object();
    state.close();
    top.insert(QStringLiteral("vistoDesde"), seen);
    ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
    state.write(QJsonDocument(top).toJson());
    state.close();
    QString stale = folder + u'/' + scripts.first();
    stale.replace(QRegularExpression(QStringLiteral("_\\d{8}_\\d{6}_")),
                  old.toString(QStringLiteral("_ddMMyyyy_HHmmss_")));
    {
        QFile script(stale);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("-- Dump completed\n");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(stale).constData(), 0600), 0);
    const CtlRun late = runAsNobody(program, common + QStringList{QStringLiteral("estado")}, true);
    EXPECT_EQ(late.exitCode, 2) << late.out.toStdString();
    EXPECT_TRUE(late.out.startsWith(QStringLiteral("SENTINORA CRITICAL - ") + shop.scratch.name() +
                                    QStringLiteral(": backup bom mais recente de ")))
        << late.out.toStdString();

    const CtlRun stranger = runAsNobody(program, common + QStringList{QStringLiteral("estado")}, false);
    EXPECT_EQ(stranger.exitCode, 3);
    EXPECT_EQ(stranger.out,
              QStringLiteral("SENTINORA UNKNOWN - sem permissão de leitura: a conta nobody não lê %1 nem %2; "
                             "para monitorar, acrescente-a ao grupo %3 (usermod -aG %3 nobody)\n")
                  .arg(settings, stateFile, QString::number(monitoringGroup)));
}
