#include "TrayIcon.h"

#include <QGuiApplication>
#include <QMenu>

namespace sentinora {
namespace {

bool platformHasNoTray()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

} // namespace

TrayIcon::TrayIcon(const QIcon& icon, QObject* parent) : QObject(parent), m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("AdvPopupMenu1"));
    m_restaurar = m_menu->addAction(QStringLiteral("Restaurar"));
    m_restaurar->setObjectName(QStringLiteral("Restaurar1"));
    m_menu->addSeparator()->setObjectName(QStringLiteral("N1"));
    m_encerrar = m_menu->addAction(QStringLiteral("Encerrar Programa"));
    m_encerrar->setObjectName(QStringLiteral("EncerrarPrograma1"));

    m_canHide = [] { return platformHasNoTray() || QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!platformHasNoTray()) {
        m_systemIcon = new QSystemTrayIcon(icon, this);
        m_systemIcon->setToolTip(hint());
        m_systemIcon->setContextMenu(m_menu);
        connect(m_systemIcon, &QSystemTrayIcon::activated, this, &TrayIcon::activate);
    }
}

TrayIcon::~TrayIcon()
{
    // The menu has no parent widget: the system icon only borrows it.
    delete m_systemIcon;
    delete m_menu;
}

void TrayIcon::setVisible(bool visible)
{
    m_visible = visible;
    if (m_systemIcon)
        m_systemIcon->setVisible(visible);
}

void TrayIcon::activate(QSystemTrayIcon::ActivationReason reason)
{
    // A single click only asks for the balloon, which carries no text here
    // (no hint or title is ever set), so it shows nothing.
    if (reason == QSystemTrayIcon::DoubleClick)
        emit doubleClicked();
}

} // namespace sentinora
