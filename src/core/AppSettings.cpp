// The settings store on QSettings.
#include "AppSettings.h"

#include "NumberText.h"

#include <limits>

namespace {
const QString kGroup = QStringLiteral("Properties");
const QString kPorts = QStringLiteral("Ports");

// A value as the text it was written as. QSettings reads an unquoted value with commas, as a hand-edited
// file holds it (Settings=115200,n,8,1), as a list of its pieces; joined again, with the blanks around each
// piece trimmed, it is the text meant.
QString textOf(const QVariant& v) {
    if (v.typeId() != QMetaType::QStringList)
        return v.toString();
    QStringList pieces = v.toStringList();
    for (QString& piece : pieces)
        piece = piece.trimmed();
    return pieces.join(u',');
}
} // namespace

AppSettings::AppSettings()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Dravelo"), QStringLiteral("Dravelo"))) {}

AppSettings::AppSettings(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QString AppSettings::read(const QString& key, const QString& defaultText) const {
    const QVariant v = m_settings->value(kGroup + u'/' + key);
    if (!v.isValid())
        return defaultText;
    const QString text = textOf(v);
    // Held as a list, the value would be written back in the list's form ("115200, n, 8, 1") the next time
    // the file is written: it is held as the one text it means, so the file keeps a form every reader
    // reads the same.
    if (v.typeId() == QMetaType::QStringList)
        m_settings->setValue(kGroup + u'/' + key, text);
    return text;
}

void AppSettings::write(const QString& key, const QString& value) {
    m_settings->setValue(kGroup + u'/' + key, value);
}

QString AppSettings::portPath(int n) const {
    return textOf(m_settings->value(kPorts + QStringLiteral("/Com") + QString::number(n)));
}

void AppSettings::setPortPath(int n, const QString& path) {
    m_settings->setValue(kPorts + QStringLiteral("/Com") + QString::number(n), path);
}

std::optional<QString> AppSettings::storedPortPath(int n) const {
    const QString key = kPorts + QStringLiteral("/Com") + QString::number(n);
    if (!m_settings->contains(key))
        return std::nullopt;
    return textOf(m_settings->value(key));
}

void AppSettings::restorePortPath(int n, const std::optional<QString>& stored) {
    if (stored)
        setPortPath(n, *stored);
    else
        m_settings->remove(kPorts + QStringLiteral("/Com") + QString::number(n));
}

void AppSettings::sync() {
    m_settings->sync();
}

bool AppSettings::toBool(const QString& text, bool fallback) {
    if (text == u"True")
        return true;
    if (text == u"False")
        return false;
    return fallback;
}

int AppSettings::toWholeNumber(const QString& text) {
    return int(numtext::toWhole(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int AppSettings::clampIntervalIndex(int index) {
    return index < 0 ? 0 : (index > 12 ? 12 : index);
}
