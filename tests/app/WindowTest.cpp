/*
 * Builds the main window through the Shell fixture and checks its fixed layout and captions, the
 * memo that mirrors the activity log, the refusal to close, hiding to the tray and coming back,
 * and the report of an error that escapes a button. Some slots, such as ApplicationEvents1Minimize
 * and TrayIcon1DblClick, are called directly. Other paths go through real window states and
 * QSystemTrayIcon activation reasons, with processEvents wherever the change reaches the form as
 * an event. Warnings and errors are read from the fixture's reporter.
 */
#include "ShellFixture.h"
#include "core/Errors.h"

#include <QAction>
#include <QFontInfo>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

using namespace sentinora;
using namespace sentinora::test;

namespace {
const QString cannotClose = QStringLiteral("Este programa não poderá ser fechado");
} // namespace

TEST(Window, ElementsAndCaptionsOfTheForm)
{
    Shell shell;
    MainWindow& window = shell.make().window();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Sentinora"));
    // Equal minimum and maximum sizes leave the operator nothing to resize.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // fixed size

    const struct
    {
        const char* name;
        const char16_t* caption;
    } captions[] = {
        {"Label8", u"Hora Atual.......:"},
        {"Label2", u"Hora de Início...:"},
        {"Label5", u"Tempo de Execução:"},
        {"Label4", u"Backup"},
        {"Label9", u"Hora de Desligar.:"},
        {"Button1", u"TODOS OS BANCOS BKP"},
        {"Button3", u"INICIALIZAR JUNTO COM WINDOWS"},
        {"btnEstoque", u"ESTOQUE"},
        {"Button4", u"ESTATÍSTICAS"},
        {"Button5", u"ESTOQ. FILIAIS"},
        {"Label14", u"QTDE.HORAS BKP"},
        {"Label15", u"Tempo de Verificação"},
        {"Label20", u"EXCLIUR ARQUIVOS COM MAIS DE:"},
        {"Label19", u"Local do Arquivo do Backup"},
        {"Label18", u"Endereço do Banco:"},
        {"Label17", u"Banco de Dados...:"},
    };
    // The "text" property lets labels and buttons share one lookup-and-compare.
    for (const auto& c : captions) {
        const QWidget* widget = window.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->property("text").toString(), QString::fromUtf16(c.caption)) << c.name;
    }
    // These widgets hold changing values, so only their presence is checked.
    for (const char* name :
         {"Label1", "Label3", "Label6", "Label16", "lblEndereco", "lblNomeBanco", "edtCaminho", "seBKP",
          "spDias", "btnBKP", "Gauge1", "pb", "Image1", "edtHora", "Memo1", "Memo2"})
        EXPECT_NE(window.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

    Ui::MainWindow& ui = shell.ui();
    // With this mask the first digit is required and the others may stay blank, with "_" as the
    // blank; an empty field reads back as "::".
    EXPECT_EQ(ui.edtHora->inputMask(), QStringLiteral("09:99:99;_"));
    EXPECT_TRUE(ui.edtCaminho->isReadOnly());
    EXPECT_TRUE(ui.Memo2->isHidden());
    EXPECT_EQ(ui.Memo2->toPlainText(), QStringLiteral("Memo2"));
    EXPECT_EQ(ui.Image1->size(), QSize(70, 70));
    EXPECT_FALSE(ui.Image1->pixmap().isNull());
    // QFontInfo reports the font actually resolved, so this fails if the system has no fixed-pitch
    // face to give.
    EXPECT_TRUE(QFontInfo(ui.Label8->font()).fixedPitch());
    EXPECT_TRUE(QFontInfo(ui.Memo1->font()).fixedPitch());
}

// Months of lines: the memo shows what the log holds in memory (its first
// line and the newest ones), trimmed as lines come while the window is
// shown, and nothing while it is hidden.
TEST(Window, ActivityLogIsLightYellowAndHoldsTheLogsTailOnlyWhileShown)
{
    Shell shell;
    TfrmSentinora& form = shell.make();
    QPlainTextEdit& memo = *shell.ui().Memo1;
    EXPECT_TRUE(memo.isReadOnly());
    // With undo off, months of appended lines build up no undo history.
    EXPECT_FALSE(memo.document()->isUndoRedoEnabled());

    memo.resize(300, 200);
    const QImage picture = memo.grab().toImage();
    // Sampled 30 px above the bottom edge, in empty space below the text, where only the
    // background shows: 0xffff80.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 30), QColor(0xff, 0xff, 0x80));

    form.window().show();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("EXECUÇÕES"));
    const int bound = shell.log.maxLines();
    // Six times the log's bound forces trimming many times over; largest records the peak block
    // count after each append.
    const int lines = bound * 6;
    int largest = 0;
    for (int i = 1; i <= lines; ++i) {
        shell.log.append(QStringLiteral("linha %1").arg(i));
        largest = qMax(largest, memo.blockCount());
    }
    EXPECT_LE(largest, bound);
    EXPECT_EQ(memo.toPlainText(), shell.log.lines().join(u'\n'));
    // The "EXECUÇÕES" heading survives every trim as the first line.
    EXPECT_EQ(memo.document()->firstBlock().text(), QStringLiteral("EXECUÇÕES"));
    EXPECT_EQ(memo.document()->lastBlock().text(), QStringLiteral("linha %1").arg(lines));

    // Hidden in the tray: no line is laid out.
    form.ApplicationEvents1Minimize();
    ASSERT_FALSE(form.window().isVisible());
    // Once hidden, the memo is down to one empty block, and lines appended meanwhile lay out
    // nothing.
    EXPECT_EQ(memo.blockCount(), 1);
    for (int i = lines + 1; i <= lines + bound; ++i)
        shell.log.append(QStringLiteral("linha %1").arg(i));
    EXPECT_EQ(memo.blockCount(), 1);

    // Brought back: filled from the log's tail, at its end.
    form.TrayIcon1DblClick();
    // Restoring refills the memo from log.lines(), including the lines appended while it was
    // hidden.
    EXPECT_EQ(memo.toPlainText(), shell.log.lines().join(u'\n'));
    EXPECT_EQ(memo.document()->lastBlock().text(), QStringLiteral("linha %1").arg(lines + bound));
}

TEST(Window, ClosingIsRefused)
{
    Shell shell;
    TfrmSentinora& form = shell.make();
    form.window().show();
    // close() returns false, and each refused attempt adds one warning.
    EXPECT_FALSE(form.window().close());
    EXPECT_TRUE(form.window().isVisible());
    EXPECT_EQ(shell.reporter.warnings, QStringList{cannotClose});

    // The tray's "Encerrar Programa" refuses too, and the hidden window stays hidden.
    form.ApplicationEvents1Minimize();
    // The tray action gives the same warning and leaves the hidden window hidden.
    form.TrayIcon1().EncerrarPrograma1().trigger();
    EXPECT_EQ(shell.reporter.warnings, (QStringList{cannotClose, cannotClose}));
    EXPECT_FALSE(form.window().isVisible());

    // Away from the server the close button is refused without a message.
    Shell elsewhere;
    ConnectionSettings remote;
    remote.server = QStringLiteral("servidor");
    TfrmSentinora& other = elsewhere.make(nullptr, remote);
    other.window().show();
    EXPECT_FALSE(other.window().close());
    EXPECT_TRUE(other.window().isVisible());
    // For a remote server the refusal is silent: the reporter stays empty.
    EXPECT_TRUE(elsewhere.reporter.warnings.isEmpty());
}

TEST(Window, MinimiseHidesToTheTrayAndTheTrayBringsItBack)
{
    Shell shell;
    TfrmSentinora& form = shell.make();
    MainWindow& window = form.window();
    TrayIcon& tray = form.TrayIcon1();
    EXPECT_TRUE(tray.isVisible());
    EXPECT_EQ(tray.toolTip(), QStringLiteral("Corvale SENTINORA"));
    QStringList entries;
    // Separators become "-", so the menu's order is checked including its separator.
    for (const QAction* action : tray.menu().actions())
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Restaurar"), QStringLiteral("-"),
                                    QStringLiteral("Encerrar Programa")}));

    window.show();
    window.showMinimized(); // the operator's minimise button
    // The minimise reaches the form as a window-state event, handled only once events are
    // processed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tray.isVisible());

    // A single click is not wired; only DoubleClick and the Restaurar action bring the window
    // back.
    tray.activate(QSystemTrayIcon::Trigger); // a single click changes nothing
    EXPECT_FALSE(window.isVisible());
    tray.activate(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());

    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    tray.Restaurar1().trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST(Window, WithoutATrayTheWindowStaysMinimisedOnTheTaskBarAndTheLogSaysWhyOnce)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    // A predicate answering false stands for a desktop with no tray; the two-second tick then only
    // minimises.
    form.TrayIcon1().setCanHideWindow([] { return false; }); // a desktop with no tray
    MainWindow& window = form.window();
    window.show();
    const QDateTime start = form.HoraInicio();
    shell.clock.set(start.addSecs(2));
    form.Timer2Timer(); // the self-hiding moment
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    window.showNormal();
    window.showMinimized(); // the operator's minimise button
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    const QStringList why = shell.log.lines().filter(QStringLiteral("Sem área de notificação"));
    // Hiding was refused twice, but the reason is logged once.
    EXPECT_EQ(why.size(), 1);

    // A panel with a tray started later: hiding works again.
    form.TrayIcon1().setCanHideWindow([] { return true; });
    window.showNormal();
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST(Window, ClickOnLabel15OrLabel19ShowsOrHidesMemo2)
{
    Shell shell;
    TfrmSentinora& form = shell.make();
    form.window().show();
    Ui::MainWindow& ui = shell.ui();
    // Each click on Label15 toggles Memo2; Label19 toggles the same memo.
    QTest::mouseClick(ui.Label15, Qt::LeftButton);
    EXPECT_TRUE(ui.Memo2->isVisible());
    QTest::mouseClick(ui.Label15, Qt::LeftButton);
    EXPECT_FALSE(ui.Memo2->isVisible());
    QTest::mouseClick(ui.Label19, Qt::LeftButton);
    EXPECT_TRUE(ui.Memo2->isVisible());
}

TEST(Window, AnErrorThatEscapesAButtonIsReportedAndTheProgramGoesOn)
{
    Shell shell;
    TfrmSentinora& form = shell.create();
    int quotaRuns = 0;
    form.jobs().bind(JobId::Estatisticas, [&] {
        ++quotaRuns;
        throw DbError(QStringLiteral("Table 'varejola.cadprod' doesn't exist"), 1146);
    });
    shell.ui().Button4->click();
    // The second click still runs the job, so a failure leaves the button usable, and each failure
    // is reported once.
    shell.ui().Button4->click();
    EXPECT_EQ(quotaRuns, 2);
    EXPECT_EQ(shell.reporter.errors, (QStringList{QStringLiteral("Table 'varejola.cadprod' doesn't exist"),
                                                  QStringLiteral("Table 'varejola.cadprod' doesn't exist")}));
}
