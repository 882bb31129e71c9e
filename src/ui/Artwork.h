#pragma once

#include <QIcon>

namespace sentinora {

// The program's own pictures, built into the binary: the icon of the window
// and the tray (a shield with a watching eye) and the picture of the form.
namespace artwork {

// Makes the pictures of the static widget library available; call once
// before the first window is built.
void load();
QIcon programIcon();

} // namespace artwork
} // namespace sentinora
