#pragma once

#include <QString>

namespace sentinora {

// A message as it is shown or printed: the system's texts join their lines
// with a carriage return alone (the second-copy message), which a message box
// or a terminal does not take as a line break.
QString reportText(const QString& message);

} // namespace sentinora
