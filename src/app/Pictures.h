// The program's own pictures, drawn in code: twelve toolbar pictures, the two connection pictures and the
// program icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pictures {
// Toolbar picture 1 to 12, in the order of the toolbar buttons.
[[nodiscard]] QPixmap toolbar(int picture);
[[nodiscard]] QPixmap connected(int size = 24);
[[nodiscard]] QPixmap notConnected(int size = 24);
[[nodiscard]] QIcon programIcon();
} // namespace pictures
