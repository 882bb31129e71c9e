#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class MainWindow;
}

namespace sentinora {

// The status panel (form frmSentinora): fixed size, centred, fixed-pitch
// font. It never closes: a close request is turned into closeRequested() and
// the window stays as it was. The controller decides everything else.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The form's elements, by the names the controller and the jobs use.
    Ui::MainWindow& ui() { return *m_ui; }

    // Hide into the tray, the state set to minimised.
    void hideToTray();
    // Shown minimised, on the task bar (where there is no tray to hide into).
    void minimizeToTaskBar();
    // Shown, in the normal state, in front.
    void restoreFromTray();
    // Show or hide Memo2.
    void toggleMemo2();

    // The font of the labels and of the activity log.
    static QFont fixedPitchFont();

signals:
    // The close button (or the window manager) asked to close the window.
    void closeRequested();
    // The operator minimised the shown window.
    void minimized();
    // A click on Label15 or Label19.
    void memoLabelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centreOnScreen();

    std::unique_ptr<Ui::MainWindow> m_ui;
};

} // namespace sentinora
