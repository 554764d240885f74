// The broker password and a client key's passphrase: never in the settings file. DRAVELO_MQTT_PASSWORD in the
// environment wins; otherwise the system keychain (Secret Service or KWallet through QtKeychain) holds it.
// Where no keychain runs (a headless machine), the answer says so and the publisher goes on without a
// password.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace broker_password {

constexpr const char* kEnvironmentVariable = "DRAVELO_MQTT_PASSWORD";
// The passphrase of an encrypted client key: DRAVELO_MQTT_KEY_PASSPHRASE, or the keychain entry of
// user kPassphraseUser at the key file's path.
constexpr const char* kPassphraseVariable = "DRAVELO_MQTT_KEY_PASSPHRASE";
inline const QString kPassphraseUser = QStringLiteral("key passphrase");

// The password from the environment, when the variable is set (also when set to an empty text).
[[nodiscard]] bool fromEnvironment(QString& password);
[[nodiscard]] bool passphraseFromEnvironment(QString& passphrase);

// Reads the keychain entry of `user` at `host`, then calls `done(password, error)` on the Qt thread;
// `error` is empty on success ("no keychain service available ..." when there is none).
void read(const QString& user, const QString& host, QObject* context,
          std::function<void(const QString& password, const QString& error)> done);
// Stores (or, with an empty password, removes) the entry; `done(error)` as above.
void store(const QString& user, const QString& host, const QString& password, QObject* context,
           std::function<void(const QString& error)> done);

} // namespace broker_password
