// A status bar whose panels are addressed by text keys ("Status", "ConnectTime").
#pragma once

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QStringList>

class KeyedStatusBar : public QFrame {
    Q_OBJECT
public:
    explicit KeyedStatusBar(const QString& objectName, QWidget* parent = nullptr);

    // Adds a panel; `stretch` panels share the spare width.
    QLabel* addPanel(const QString& key, const QString& text, const QString& toolTip, int minWidth,
                     int stretch = 0);

    [[nodiscard]] QLabel* panel(const QString& key) const { return m_panels.value(key); }
    [[nodiscard]] QString text(const QString& key) const;
    void setText(const QString& key, const QString& text);
    [[nodiscard]] QStringList keys() const { return m_order; }

private:
    QHash<QString, QLabel*> m_panels;
    QStringList m_order;
};
