// Keyed status bar panels.
#include "KeyedStatusBar.h"

#include <QHBoxLayout>

KeyedStatusBar::KeyedStatusBar(const QString& objectName, QWidget* parent) : QFrame(parent) {
    setObjectName(objectName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);
    // The bar is one text line plus 10 pixels high. For example, a 13-pixel font gives 23.
    setFixedHeight(fontMetrics().height() + 10);
}

// Each label is named after the bar plus its key; for example "sbrStatus" and "Status" give
// "sbrStatus_Status". Adding a key twice points the lookup at the new label, but the old label
// stays in the layout and the key appears twice in m_order.
QLabel* KeyedStatusBar::addPanel(const QString& key, const QString& text, const QString& toolTip,
                                 int minWidth, int stretch) {
    auto* label = new QLabel(text, this);
    label->setObjectName(objectName() + QStringLiteral("_") + key);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setToolTip(toolTip);
    label->setMinimumWidth(minWidth);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    static_cast<QHBoxLayout*>(layout())->addWidget(label, stretch);
    m_panels.insert(key, label);
    m_order << key;
    return label;
}

QString KeyedStatusBar::text(const QString& key) const {
    // An unknown key gives an empty string, and setText below ignores it.
    const QLabel* l = m_panels.value(key);
    return l ? l->text() : QString();
}

void KeyedStatusBar::setText(const QString& key, const QString& text) {
    if (QLabel* l = m_panels.value(key))
        l->setText(text);
}
