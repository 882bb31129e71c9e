/*
 * Tells from the environment whether any display can show a window, and before Qt starts switches
 * it to offscreen drawing when none can.
 */
#include "DisplayMode.h"

#include <QProcessEnvironment>

namespace sentinora::displaymode {
namespace {

bool drawsNowhere(const QString& platform)
{
    return platform == u"offscreen" || platform == u"minimal";
}

bool hasDisplay(const QProcessEnvironment& environment)
{
    return !environment.value(QStringLiteral("DISPLAY")).isEmpty() ||
           !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

} // namespace

bool isHeadless(const QProcessEnvironment& environment)
{
    return !hasDisplay(environment) || drawsNowhere(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
}

bool prepare()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Forced only when no display is named and the platform is not already offscreen or minimal.
    if (!hasDisplay(environment) && !drawsNowhere(environment.value(QStringLiteral("QT_QPA_PLATFORM"))))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Uses the snapshot taken before qputenv, so a missing display alone makes this true.
    return isHeadless(environment);
}

} // namespace sentinora::displaymode
