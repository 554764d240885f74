// Helpers of the device dialog's tests: its texts, a table of three devices, and typing as an operator does.
#pragma once

#include "DialogFixture.h"
#include "frmDProp.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

namespace dproptest {
inline const QString kMonitor = QStringLiteral("System Monitor");
inline const QString kNewDevice = QStringLiteral("New Device settings.");
inline const QString kDuplicateAddress = QStringLiteral("Duplicate address in the system!");
inline const QString kNumberRefused =
    QStringLiteral("A device number can hold only printable Latin-1 characters and no double quote.");

inline QList<DeviceRecord> threeDevices() {
    return {DialogFixture::device("10", "A", "Pump"), DialogFixture::device("20", "B", "Valve"),
            DialogFixture::device("30", "C", "Tank")};
}

// Replaces the field's text as an operator would: select all, then type.
inline void retype(QLineEdit* field, const QString& text) {
    field->selectAll();
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, text);
}

// Selects all, then types the text key by key; unlike QTest::keyClicks it can type any character ("€").
inline void typeOver(QLineEdit* field, const QString& text) {
    field->selectAll();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// Selects all, then pastes the text from the clipboard.
inline void pasteOver(QLineEdit* field, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    field->selectAll();
    field->paste();
}

inline QStringList addresses(const QList<DeviceRecord>& records) {
    QStringList out;
    for (const DeviceRecord& r : records)
        out << r.Address;
    return out;
}
} // namespace dproptest
