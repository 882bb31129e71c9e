#include "MainWindow.h"

#include "Artwork.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMouseEvent>
#include <QScreen>

namespace sentinora {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::MainWindow>())
{
    artwork::load();
    m_ui->setupUi(this);
    setWindowIcon(artwork::programIcon());
    setFont(fixedPitchFont());
    // Memo1's own style sheet stops the window's font from coming down.
    m_ui->Memo1->setFont(font());
    setFixedSize(size());
    m_ui->Memo2->setVisible(false);
    m_ui->Label15->installEventFilter(this);
    m_ui->Label19->installEventFilter(this);
    centreOnScreen();
}

MainWindow::~MainWindow() = default;

QFont MainWindow::fixedPitchFont()
{
    QFont font(QStringLiteral("Lucida Console"), 9);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (QFontInfo(font).fixedPitch())
        return font;
    // Lucida Console is a Windows font. The system's monospace choice comes
    // next, but fontconfig may hand a family whose glyphs are not all of one
    // width: every candidate is taken only when the font actually matched
    // has a fixed pitch.
    QStringList candidates{QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                           QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family))
            candidates.append(family);
    }
    for (const QString& family : candidates) {
        QFont candidate(family, 9);
        candidate.setFixedPitch(true);
        if (QFontInfo(candidate).fixedPitch())
            return candidate;
    }
    return font; // no fixed-pitch font on this machine at all
}

void MainWindow::centreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void MainWindow::hideToTray()
{
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::minimizeToTaskBar()
{
    if (!isMinimized() || !isVisible())
        showMinimized();
}

void MainWindow::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::toggleMemo2()
{
    // The memo's own flag: isVisible() is false for every child of a hidden window.
    m_ui->Memo2->setVisible(m_ui->Memo2->isHidden());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    emit closeRequested();
}

void MainWindow::changeEvent(QEvent* event)
{
    // Only the operator's minimise counts: hideToTray() minimises a window
    // that is already hidden. The answer waits until the state change is
    // over, which may still show the window (showMinimized does).
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isMinimized() && isVisible())
                    emit minimized();
            },
            Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_ui->Label15 || watched == m_ui->Label19) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit memoLabelClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sentinora
