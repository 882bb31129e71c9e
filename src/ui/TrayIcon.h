#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QAction;
class QMenu;

namespace sentinora {

// The icon in the notification area (TrayIcon1) with its menu
// (AdvPopupMenu1): "Restaurar", a separator, "Encerrar Programa".
//
// On a platform without any tray (the offscreen one of the agent without a
// display) there is no system icon; the object then keeps its state and its
// menu, so the window logic runs the same. Under X11 the system icon is made
// even when no tray runs yet: it docks when a panel with a tray starts later.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(const QIcon& icon, QObject* parent = nullptr);
    ~TrayIcon() override;

    static QString hint() { return QStringLiteral("Corvale SENTINORA"); }

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    QString toolTip() const { return hint(); }
    // Whether the platform shows a real icon.
    bool hasSystemIcon() const { return m_systemIcon != nullptr; }
    // Whether the window may hide: a system tray shows the icon to bring it
    // back, or nothing is displayed at all. Asked at each hide, since a panel
    // with a tray may start after the agent.
    bool canHideWindow() const { return m_canHide(); }
    // Replaces the question to the platform (tests).
    void setCanHideWindow(std::function<bool()> probe) { m_canHide = std::move(probe); }

    QMenu& menu() { return *m_menu; }
    QAction& Restaurar1() { return *m_restaurar; }
    QAction& EncerrarPrograma1() { return *m_encerrar; }

    // What the system icon reports on a click; tests call it directly.
    void activate(QSystemTrayIcon::ActivationReason reason);

signals:
    void doubleClicked();

private:
    QMenu* m_menu;
    QAction* m_restaurar;
    QAction* m_encerrar;
    QSystemTrayIcon* m_systemIcon = nullptr;
    bool m_visible = false;
    std::function<bool()> m_canHide;
};

} // namespace sentinora
