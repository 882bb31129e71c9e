#include "ShellFixture.h"
#include "helpers/TestServer.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {
const QString notTheServer = QStringLiteral("Este não é o servidor ou banco de dados não encontrado");
const QString emptyShutdownHour = QStringLiteral("::"); // the mask's separators only
} // namespace

TEST(Startup, FreshMachineGetsItsBackupFolderLabelsAndNoConnection)
{
    Shell shell;
    {
        QFile program(shell.programFile);
        ASSERT_TRUE(program.open(QIODevice::ReadWrite));
        program.setFileTime(QDateTime(QDate(2025, 4, 30), QTime(9, 15, 0)),
                            QFileDevice::FileModificationTime);
    }
    TfrmSentinora& form = shell.create();

    // The folder standing for c:\bkp did not exist: it is made, with aut.txt.
    EXPECT_TRUE(QFileInfo(shell.bkpFile(QStringLiteral("aut.txt"))).isFile());
    EXPECT_EQ(shell.ui().Label16->text(), QStringLiteral("ATUALIZADO EM 30/04/2025 - 09:15:00"));
    EXPECT_EQ(form.HoraInicio(), shell.clock.now());
    EXPECT_EQ(shell.ui().Label3->text(), QStringLiteral("14:07:00"));
    EXPECT_EQ(shell.ui().Label15->text(), QStringLiteral("21600000"));

    // No sys.txt: no connection, no shutdown hour, no message.
    EXPECT_FALSE(form.UniConnection1().isOpen());
    EXPECT_TRUE(shell.ui().lblEndereco->text().isEmpty());
    EXPECT_EQ(shell.ui().edtHora->text(), emptyShutdownHour);
    EXPECT_FALSE(form.isTerminating());
    EXPECT_TRUE(shell.reporter.warnings.isEmpty());
    EXPECT_TRUE(shell.reporter.errors.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(shell.settingsFile())); // nothing stored until a spin edit changes
}

TEST(Startup, AMarkerThatIsNotExactlyLocalhostEndsTheProgramAfterTheMessage)
{
    const struct
    {
        QByteArray inBkp;     // c:\bkp\sys.txt; empty: none there
        QByteArray inProgram; // sys.txt beside the program; empty: none there
    } cases[] = {
        {"LOCALHOST\r\n", ""},
        {"localhost \n", ""},
        {"servidor\n", "localhost\n"}, // the one in c:\bkp decides
        {"\n", ""},
        {"", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        Shell shell;
        if (!c.inBkp.isEmpty())
            Shell::put(shell.bkpFile(QStringLiteral("sys.txt")), c.inBkp);
        if (!c.inProgram.isEmpty())
            Shell::put(shell.programDirFile(QStringLiteral("sys.txt")), c.inProgram);
        Shell::put(shell.programDirFile(QStringLiteral("desliga.txt")), "22:30:00\n");
        TfrmSentinora& form = shell.create();

        const std::string label = (c.inBkp + "|" + c.inProgram).toStdString();
        EXPECT_EQ(shell.reporter.warnings, QStringList{notTheServer}) << label;
        EXPECT_TRUE(form.isTerminating()) << label;
        EXPECT_FALSE(form.UniConnection1().isOpen()) << label;
        EXPECT_TRUE(shell.ui().lblEndereco->text().isEmpty()) << label; // no connect attempt
        // The rest of the sequence still runs.
        EXPECT_EQ(shell.ui().edtHora->text(), QStringLiteral("22:30:00")) << label;
    }
}

TEST(Startup, LocalhostMarkerConnectsWithTheFallbackPasswordsAndLoadsTheShutdownHour)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    ConnectionSettings connection = db.settings();
    const QString rightPassword = connection.password;
    connection.password = QStringLiteral("stored-but-wrong");
    connection.fallbackPasswords = {QStringLiteral("also-wrong"), rightPassword};

    Shell shell;
    Shell::put(shell.programDirFile(QStringLiteral("sys.txt")), "localhost\n");
    Shell::put(shell.bkpFile(QStringLiteral("desliga.txt")), "06:30:00\n");
    TfrmSentinora& form = shell.create(nullptr, connection);

    EXPECT_FALSE(form.isTerminating());
    EXPECT_TRUE(form.UniConnection1().isOpen());
    EXPECT_EQ(form.UniConnection1().password(), rightPassword); // kept for every later connect
    EXPECT_EQ(shell.ui().lblEndereco->text(), QStringLiteral("localhost"));
    EXPECT_EQ(shell.ui().lblNomeBanco->text(), db.name());
    EXPECT_EQ(shell.ui().edtHora->text(), QStringLiteral("06:30:00"));
    EXPECT_TRUE(shell.reporter.warnings.isEmpty());
    // The connect ran the statements after connect: the mail queue exists.
    EXPECT_EQ(db.admin().query({QStringLiteral("show tables like 'cademail'")}).rowCount(), 1);
}

TEST(Startup, NoPasswordWorksEndsTheProgramWithoutAMessage)
{
    ScratchDatabase db(ScratchDatabase::Schema::Empty);
    ConnectionSettings connection = db.settings();
    connection.password = QStringLiteral("wrong");
    connection.fallbackPasswords = {QStringLiteral("4061380qz"), QStringLiteral("4061380")};

    Shell shell;
    Shell::put(shell.bkpFile(QStringLiteral("sys.txt")), "localhost");
    TfrmSentinora& form = shell.create(nullptr, connection);

    EXPECT_TRUE(form.isTerminating());
    EXPECT_FALSE(form.UniConnection1().isOpen());
    EXPECT_TRUE(shell.reporter.warnings.isEmpty());
    EXPECT_TRUE(shell.reporter.errors.isEmpty());
    EXPECT_EQ(shell.ui().edtHora->text(), emptyShutdownHour); // no desliga.txt: cleared
}

TEST(Startup, AStepThatFailsEndsTheSequenceWithAnErrorReport)
{
    Shell shell;
    // A file where the backup folder should be: neither it nor aut.txt can be made.
    Shell::put(shell.root + QStringLiteral("/bkp"), "not a folder");
    Shell::put(shell.programDirFile(QStringLiteral("sys.txt")), "localhost");
    TfrmSentinora& form = shell.create();

    ASSERT_EQ(shell.reporter.errors.size(), 1);
    EXPECT_TRUE(shell.reporter.errors.first().contains(QStringLiteral("aut.txt")));
    EXPECT_EQ(shell.ui().Label15->text(), QStringLiteral("21600000")); // the settings were loaded before
    EXPECT_TRUE(shell.ui().Label16->text().isEmpty());
    EXPECT_FALSE(form.HoraInicio().isValid());
    EXPECT_FALSE(form.UniConnection1().isOpen());

    // Without a start time the elapsed label shows the time of day.
    form.Timer2Timer();
    EXPECT_EQ(shell.ui().Label6->text(), QStringLiteral("14:07:00"));
}

// A desliga.txt the daily shutdown cannot use is said, not left to a
// "não agendada" further down: no hour in the field, and why.
TEST(Startup, ADesligaTxtThatGivesNoHourSaysWhy)
{
    const struct
    {
        QByteArray content; // empty: a folder stands where the file should be
        QString problem;    // after the file's path; empty: none
    } cases[] = {
        {"22:30:00\n", {}},
        {"21:30\n",
         QStringLiteral(": \"21:30\" não é uma hora no formato HH:MM:SS; nenhum desligamento agendado")},
        {"7:30:00\r\n",
         QStringLiteral(": \"7:30:00\" não é uma hora no formato HH:MM:SS; nenhum desligamento agendado")},
        {"\n", QStringLiteral(": \"\" não é uma hora no formato HH:MM:SS; nenhum desligamento agendado")},
        {{}, QStringLiteral("; nenhum desligamento agendado")},
    };
    for (const auto& c : cases) {
        Shell shell;
        Shell::put(shell.bkpFile(QStringLiteral("sys.txt")), "servidor\n"); // desliga.txt is read anyway
        const QString desliga = shell.programDirFile(QStringLiteral("desliga.txt"));
        if (c.content.isEmpty())
            QDir().mkpath(desliga);
        else
            Shell::put(desliga, c.content);
        TfrmSentinora& form = shell.create();
        const std::string label = c.content.toStdString();
        EXPECT_TRUE(shell.reporter.errors.isEmpty())
            << label << shell.reporter.errors.join(u'\n').toStdString();
        if (c.problem.isEmpty()) {
            EXPECT_EQ(form.shutdownHourProblem(), QString()) << label;
            EXPECT_EQ(shell.ui().edtHora->text(), QStringLiteral("22:30:00"));
            continue;
        }
        EXPECT_TRUE(form.shutdownHourProblem().endsWith(c.problem))
            << label << "\n"
            << form.shutdownHourProblem().toStdString();
        EXPECT_TRUE(form.shutdownHourProblem().contains(desliga)) << form.shutdownHourProblem().toStdString();
        EXPECT_FALSE(QTime::fromString(shell.ui().edtHora->text(), QStringLiteral("HH:mm:ss")).isValid());
    }
}
