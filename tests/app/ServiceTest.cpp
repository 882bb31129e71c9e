// What the agent does for an operator who runs it as a service: the settings
// file it was given is the one it writes back, each job's run is recorded in
// the state file and as an operational line, and those lines carry journal
// priorities only when standard output is the journal.
#include "ShellFixture.h"
#include "app/JobRecorder.h"
#include "app/OperationalLog.h"
#include "config/IniFile.h"
#include "core/JobStateFile.h"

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

    JobEntryPoints jobs;
    jobs.btnBKPClick = [&clock] { clock.advanceSeconds(75); };
    jobs.EnviaEmail = [&clock] {
        clock.advanceSeconds(3);
        throw Error(QStringLiteral("servidor fora do ar"));
    };
    int checks = 0;
    jobs.shutdownCheck = [&checks] { ++checks; };
    const QDateTime start = clock.now();
    const JobRecorder recorder(jobs, state, ops, clock);

    JobEntryPoints::run(jobs.btnBKPClick);
    EXPECT_THROW(JobEntryPoints::run(jobs.EnviaEmail), Error); // the error still reaches its handler
    JobEntryPoints::run(jobs.shutdownCheck);
    JobEntryPoints::run(jobs.Button4Click); // an empty entry point stays empty

    EXPECT_EQ(readBack(stream), QStringLiteral("<6>Tarefa backup: concluída em 1 min 15 s\n"
                                               "<3>Tarefa email: falhou após 3,0 s: servidor fora do ar\n"));
    std::fclose(stream);
    EXPECT_EQ(checks, 1);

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
