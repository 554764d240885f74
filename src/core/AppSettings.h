// The per-user settings store: application "Dravelo", section "Properties", text values; plus the
// "Ports" section that maps port numbers to devices.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

class AppSettings {
public:
    // The real store: QSettings in native format, user scope, organization and application "Dravelo".
    AppSettings();
    // A store in an INI file (tests, or a chosen location).
    explicit AppSettings(const QString& iniPath);

    // Reads a key of "Properties"; `defaultText` for a missing key. A value with commas reads as written,
    // also when the file was edited by hand without quotes.
    [[nodiscard]] QString read(const QString& key, const QString& defaultText = {}) const;
    void write(const QString& key, const QString& value);

    // The "Ports" section: "Com" + n -> device path (for example /dev/ttyUSB0, or "sim").
    [[nodiscard]] QString portPath(int n) const;
    void setPortPath(int n, const QString& path);
    // "Com" + n exactly as stored: nothing when the key is absent. Restoring it writes the value back, or
    // removes the key when it was absent, so the store is as it was.
    [[nodiscard]] std::optional<QString> storedPortPath(int n) const;
    void restorePortPath(int n, const std::optional<QString>& stored);

    void sync();
    QSettings& store() { return *m_settings; }

    // Conversions on reading. "True" gives true and "False" false; anything else gives `fallback`.
    [[nodiscard]] static bool toBool(const QString& text, bool fallback);
    [[nodiscard]] static QString fromBool(bool value) {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    }
    // The leading decimal number of the text, rounded to the nearest whole number (halves to even).
    [[nodiscard]] static int toWholeNumber(const QString& text);
    // An interval index brought into the tables' rows 0 to 12.
    [[nodiscard]] static int clampIntervalIndex(int index);

private:
    std::unique_ptr<QSettings> m_settings;
};
