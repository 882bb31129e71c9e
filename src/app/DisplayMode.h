#pragma once

class QProcessEnvironment;

namespace sentinora::displaymode {

// Nobody sees a window: no X11 or Wayland display is named, or Qt is told to
// draw offscreen. The agent then runs without boxes and writes its log and
// messages to the standard streams.
bool isHeadless(const QProcessEnvironment& environment);

// Before the application object exists: without a display, puts Qt on its
// offscreen platform (any other would abort). Returns whether the agent runs
// headless.
bool prepare();

} // namespace sentinora::displaymode
