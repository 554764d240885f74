// Where windows go on the screen: the main window and every dialog open in the middle of the screen that
// their reference window is on (the primary screen when there is none).
#pragma once

class QWidget;

// Moves `window`, at its preferred size, to the middle of the available area of `reference`'s screen.
void centreOnScreen(QWidget& window, const QWidget* reference = nullptr);
