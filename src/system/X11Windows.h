#pragma once

#include <QString>
#include <functional>

namespace sentinora::x11 {

struct WindowInfo
{
    QString title;       // _NET_WM_NAME, else WM_NAME
    QString windowClass; // the class part of WM_CLASS
};

// Whether a top-level window of the X display named by DISPLAY matches.
// Without a display (or without X support in the build) there is none.
bool topLevelWindowExists(const std::function<bool(const WindowInfo&)>& matches);

} // namespace sentinora::x11
