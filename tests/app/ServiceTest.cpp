// What the agent does for an operator who runs it as a service: the settings
// file it was given is the one it writes back, each job's run is recorded in
// the state file and as an operational line, and those lines carry journal
// priorities only when standard output is the journal.
#include "ShellFixture.h"
#include "app/JobRecorder.h"
#include "app/OperationalLog.h"
#include "config/IniFile.h"
#include "core/ActivityLog.h"
#include "core/JobStateFile.h"
#include "helpers/Fakes.h"
#include "helpers/FullDisk.h"
#include "helpers/ShopBuilder.h"
#include "helpers/SmtpPeer.h"
#include "helpers/TestServer.h"
#include "mail/AlertMails.h"
#include "mail/PlainAlertMemo.h"
#include "mail/SmtpSender.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {

// What an OperationalLog wrote into a temporary stream.
QString readBack(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        bytes.append(buffer, qsizetype(n));
    return QString::fromUtf8(bytes);
}

} // namespace

TEST(Service, TheSettingsFileReadIsTheOneWrittenBack)
{
    Shell shell;
    const QString named = shell.dir.filePath(QStringLiteral("etc/sentinora.ini"));
    Shell::put(named, "[QtdeHorasBKP]\nHorasBKP=4\n");
    Settings settings;
    settings.root = shell.root;
    shell.form = std::make_unique<TfrmSentinora>(
        ShellServices{shell.programFile, settings, shell.log, shell.clock, shell.platform, shell.reporter,
                      RegionalFormats(QLocale(QStringLiteral("pt_BR"))), named});
    shell.form->FormCreate();
    EXPECT_EQ(shell.ui().seBKP->value(), 4);
    shell.ui().spDias->setValue(30);

    IniFile ini(named);
    ini.load();
    EXPECT_EQ(ini.value(QStringLiteral("QtdeDiasBKP"), QStringLiteral("DiasBKP")), QStringLiteral("30"));
    EXPECT_EQ(ini.value(QStringLiteral("QtdeHorasBKP"), QStringLiteral("HorasBKP")), QStringLiteral("4"));
    EXPECT_FALSE(QFileInfo::exists(shell.settingsFile())); // nothing beside the program
}

TEST(Service, EachJobRunIsRecordedWithItsOutcomeAndDuration)
{
    QTemporaryDir dir;
    MockClock clock;
    JobStateFile state(dir.filePath(QStringLiteral("estado.json")));
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    OperationalLog ops(stream, true);

    JobTable jobs;
    jobs.bind(JobId::Backup, [&clock] { clock.advanceSeconds(75); });
    jobs.bind(JobId::Email, [&clock] {
        clock.advanceSeconds(3);
        throw Error(QStringLiteral("servidor fora do ar"));
    });
    const QDateTime start = clock.now();
    ActivityLog log;
    const JobRecorder recorder(jobs, state, ops, clock, log);

    jobs.run(JobId::Backup);
    EXPECT_THROW(jobs.run(JobId::Email), Error); // the error still reaches its handler
    jobs.run(JobId::Estatisticas);               // a job not bound does nothing

    EXPECT_EQ(readBack(stream), QStringLiteral("<6>Tarefa backup: concluída em 1 min 15 s\n"
                                               "<3>Tarefa email: falhou após 3,0 s: servidor fora do ar\n"));
    std::fclose(stream);

    const QList<JobRecord> records = state.jobs();
    ASSERT_EQ(records.size(), 2);
    for (const JobRecord& r : records) {
        if (r.name == u"backup") {
            EXPECT_EQ(r.outcome, JobRecord::Outcome::Succeeded);
            EXPECT_EQ(r.start, start);
            EXPECT_EQ(r.end, start.addSecs(75));
        } else {
            EXPECT_EQ(r.name, QStringLiteral("email"));
            EXPECT_EQ(r.outcome, JobRecord::Outcome::Failed);
            EXPECT_EQ(r.message, QStringLiteral("servidor fora do ar"));
            EXPECT_EQ(r.failingSince, start.addSecs(75));
        }
    }
}

// The hourly age check and the daily test restore, which runs as a process
// of its own, leave their records like every other job.
TEST(Service, TheAgeCheckAndTheTestRestoreAreRecordedToo)
{
    Shell shell;
    TfrmSentinora& form = shell.make();
    QTemporaryDir dir;
    JobStateFile state(dir.filePath(QStringLiteral("estado.json")));
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    OperationalLog ops(stream, true);
    form.jobs().bind(JobId::Idade, [&shell] {
        shell.clock.advanceSeconds(2);
        throw Error(QStringLiteral("Backup atrasado: loja"));
    });
    JobRecorder recorder(form.jobs(), state, ops, shell.clock, shell.log);
    recorder.follow(form.scheduler());
    const QDateTime start = shell.clock.now();

    form.scheduler().ageCheck();
    emit form.scheduler().outsideStarted(JobId::Verificar);
    shell.clock.advanceSeconds(40);
    emit form.scheduler().outsideEnded(JobId::Verificar, false, QStringLiteral("terminou com o código 1"));

    EXPECT_EQ(readBack(stream),
              QStringLiteral("<3>Tarefa idade: falhou após 2,0 s: Backup atrasado: loja\n"
                             "<3>Tarefa verificar: falhou após 40,0 s: terminou com o código 1\n"));
    std::fclose(stream);
    // The hour's check went on without a box; its failure is in the log.
    EXPECT_TRUE(shell.reporter.errors.isEmpty());
    EXPECT_EQ(shell.log.lines().last(), QStringLiteral("Backup atrasado: loja"));
    const QList<JobRecord> records = state.jobs();
    ASSERT_EQ(records.size(), 2);
    for (const JobRecord& r : records) {
        EXPECT_EQ(r.outcome, JobRecord::Outcome::Failed) << r.name.toStdString();
        EXPECT_EQ(r.start, r.name == u"idade" ? start : start.addSecs(2)) << r.name.toStdString();
    }
}

// A full disk under the root: a job is not held up by its records, says so
// in one line with the system's reason, and its records reach the file with
// the first job that runs once there is room again.
TEST(Service, OnAFullDiskAJobRunsAtOnceAndItsRecordIsWrittenLater)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("raiz"));
    ASSERT_TRUE(QDir().mkpath(root));
    MockClock clock;
    JobStateFile state(root + QStringLiteral("/estado.json"));
    // In memory: a file-size limit stops no write of it.
    char buffer[4096] = {};
    std::FILE* stream = fmemopen(buffer, sizeof buffer, "w+");
    ASSERT_NE(stream, nullptr);
    OperationalLog ops(stream, true);
    JobTable jobs;
    jobs.bind(JobId::Email, [&clock] { clock.advanceSeconds(3); });
    jobs.bind(JobId::Backup, [&clock] { clock.advanceSeconds(60); });
    ActivityLog log;
    const JobRecorder recorder(jobs, state, ops, clock, log);
    const QDateTime start = clock.now();

    QString reason;
    {
        FullDisk disk(root);
        if (!disk.problem().isEmpty())
            GTEST_SKIP() << disk.problem().toStdString();
        disk.fill();
        QElapsedTimer elapsed;
        elapsed.start();
        jobs.run(JobId::Email);
        EXPECT_LT(elapsed.elapsed(), 1000);
        EXPECT_TRUE(state.jobs().isEmpty());
        reason = disk.reason();
    }
    EXPECT_EQ(readBack(stream),
              QStringLiteral("<4>Tarefa email: estado não gravado (Não foi possível gravar ") + state.path() +
                  QStringLiteral(": ") + reason +
                  QStringLiteral("); fica em memória até a próxima gravação\n"
                                 "<6>Tarefa email: concluída em 3,0 s\n"));

    jobs.run(JobId::Backup);
    const QList<JobRecord> records = state.jobs();
    ASSERT_EQ(records.size(), 2);
    for (const JobRecord& r : records) {
        EXPECT_EQ(r.outcome, JobRecord::Outcome::Succeeded) << r.name.toStdString();
        EXPECT_EQ(r.start, r.name == u"email" ? start : start.addSecs(3)) << r.name.toStdString();
    }
    std::fclose(stream);
}

TEST(Service, PrioritiesOnlyWhenStandardOutputIsTheJournal)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    struct stat st
    {
    };
    ASSERT_EQ(fstat(fileno(stream), &st), 0);
    const QByteArray self =
        QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
    const QByteArray other =
        QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino) + 1);
    EXPECT_TRUE(OperationalLog::isJournalStream(fileno(stream), self));
    for (const QByteArray& wrong : {other, QByteArray(), QByteArray("journal"), QByteArray("1:2:3")})
        EXPECT_FALSE(OperationalLog::isJournalStream(fileno(stream), wrong)) << wrong.constData();

    OperationalLog journal(stream, true);
    journal.warning(QStringLiteral("linha um\r\nlinha dois"));
    journal.error(QStringLiteral("erro"));
    OperationalLog plain(stream, false);
    plain.info(QStringLiteral("simples"));
    EXPECT_EQ(readBack(stream), QStringLiteral("<4>linha um\n<4>linha dois\n<3>erro\nsimples\n"));
    std::fclose(stream);
}

// A job that goes on from failures is no success: a refused alert mail (the
// real send, refused by a real SMTP peer) is an error line of the log, and
// the run is recorded as failed with the count. A job run nested inside
// another's breath counts only its own failures.
TEST(Service, AJobThatWentOnFromFailuresIsRecordedFailedWithTheirCount)
{
    ScratchDatabase scratch;
    Connection db(scratch.settings());
    ShopBuilder(db).company(1, QStringLiteral("24.615.908/0001-53"), {});
    TestServices services(db);
    SmtpPeerOptions refusing;
    refusing.refuseSubjects = {QStringLiteral("Disco")};
    SmtpPeer peer(refusing);
    services.settings.mail = peer.mailSettings();
    SmtpSender sender(services.settings.mail);
    PlainAlertMemo memo2;
    services.platform.disk = {500LL << 30, 100LL << 30}; // 80 % used: the alert is due

    QList<ActivityLog::Priority> errors;
    QObject::connect(&services.log, &ActivityLog::lineAppended,
                     [&errors](const QString&, ActivityLog::Priority priority) {
                         if (priority != ActivityLog::Priority::Info)
                             errors.append(priority);
                     });
    QTemporaryDir dir;
    JobStateFile state(dir.filePath(QStringLiteral("estado.json")));
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    OperationalLog ops(stream, true);
    bool fail = true;
    JobTable jobs;
    jobs.bind(JobId::Backup, [&] {
        if (!fail)
            return;
        EspacoEmDisco(services.context, sender, memo2);
        jobs.run(JobId::Email); // nested, and clean
        EspacoEmDisco(services.context, sender, memo2);
    });
    jobs.bind(JobId::Email, [] {});
    const JobRecorder recorder(jobs, state, ops, services.clock, services.log);

    jobs.run(JobId::Backup);
    EXPECT_EQ(errors,
              (QList<ActivityLog::Priority>{ActivityLog::Priority::Error, ActivityLog::Priority::Error}));
    const QString refused = services.log.lines().filter(QStringLiteral("não enviado")).value(0);
    ASSERT_TRUE(refused.startsWith(QStringLiteral("Alerta \"Espaço em Disco do HD\" não enviado: ")))
        << services.log.lines().join(u'\n').toStdString();
    const QString written = readBack(stream);
    EXPECT_TRUE(written.contains(QStringLiteral("<6>Tarefa email: concluída em ")));
    EXPECT_TRUE(written.contains(QStringLiteral("<3>Tarefa backup: terminou com 2 falha(s); a primeira: ") +
                                 refused + QStringLiteral(" após ")))
        << written.toStdString();

    const auto record = [&state](const QString& name) {
        for (const JobRecord& r : state.jobs()) {
            if (r.name == name)
                return r;
        }
        return JobRecord{};
    };
    JobRecord backup = record(QStringLiteral("backup"));
    EXPECT_EQ(backup.outcome, JobRecord::Outcome::Failed);
    EXPECT_EQ(backup.failedItems, 2);
    EXPECT_EQ(backup.consecutiveFailures, 1);
    EXPECT_EQ(backup.message, QStringLiteral("2 falha(s); a primeira: ") + refused);
    EXPECT_EQ(record(QStringLiteral("email")).outcome, JobRecord::Outcome::Succeeded);

    // A clean run ends the streak.
    fail = false;
    jobs.run(JobId::Backup);
    backup = record(QStringLiteral("backup"));
    EXPECT_EQ(backup.outcome, JobRecord::Outcome::Succeeded);
    EXPECT_EQ(backup.failedItems, 0);
    std::fclose(stream);
}
