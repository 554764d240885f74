// What the dialogs built from Qt Designer forms do after setupUi: give control arrays their indexed names
// and measure the layouts again.
#pragma once

#include <QLatin1StringView>
#include <QLayout>
#include <QWidget>
#include <array>
#include <cstddef>

// Names the controls "base(0)", "base(1)", ... in array order: a form names them as identifiers
// ("optEcho_0"), the program and its tests know them by index ("optEcho(0)").
template <typename W, std::size_t N>
void nameIndexed(const std::array<W*, N>& controls, QLatin1StringView base) {
    for (std::size_t i = 0; i < N; ++i)
        controls[i]->setObjectName(QStringLiteral("%1(%2)").arg(base).arg(i));
}

// A tab widget lays out its first page as soon as the page is added, and a form sets the captions only
// after that; while nothing is shown yet, a caption does not tell its layout that it grew. Measuring every
// layout again lets the dialog take its full size before it is first shown.
inline void remeasureLayouts(QWidget& dialog) {
    for (QLayout* layout : dialog.findChildren<QLayout*>())
        layout->invalidate();
}
