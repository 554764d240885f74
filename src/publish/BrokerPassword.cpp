// The broker password from the environment or the system keychain.
#include "BrokerPassword.h"

#include <QPointer>
#include <qt6keychain/keychain.h>

namespace broker_password {
namespace {
// Every entry is stored under this one service name, and is told apart by the key from entryKey.
const QString kService = QStringLiteral("Dravelo MQTT");

QString entryKey(const QString& user, const QString& host) {
    return user + u'@' + host;
}

// The keychain's own texts say little ("Unknown error" where no D-Bus session runs): name the likely cause.
QString describe(const QKeychain::Job& job) {
    // Known error codes get a fixed reason first. Any other error is blamed on a missing D-Bus
    // session when no session address is set.
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keychain service is running");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("the keychain refused access");
    default:
        break;
    }
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("no keychain: no D-Bus session runs (%1)").arg(job.errorString());
    return QStringLiteral("keychain: ") + job.errorString();
}
} // namespace

bool fromEnvironment(QString& password) {
    if (!qEnvironmentVariableIsSet(kEnvironmentVariable))
        return false;
    password = qEnvironmentVariable(kEnvironmentVariable);
    return true;
}

bool passphraseFromEnvironment(QString& passphrase) {
    if (!qEnvironmentVariableIsSet(kPassphraseVariable))
        return false;
    passphrase = qEnvironmentVariable(kPassphraseVariable);
    return true;
}

void read(const QString& user, const QString& host, QObject* context,
          std::function<void(const QString& password, const QString& error)> done) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(entryKey(user, host));
    // The guard lets the slot return without calling done once the context object is gone.
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, guard, done](QKeychain::Job*) {
        if (!guard)
            return;
        // A missing entry is reported as an error with an empty password, so the caller can tell
        // it apart from a stored empty text.
        if (job->error() == QKeychain::NoError)
            done(job->textData(), QString());
        else if (job->error() == QKeychain::EntryNotFound)
            done(QString(), QStringLiteral("no password stored in the keychain"));
        else
            done(QString(), describe(*job));
    });
    job->start();
}

void store(const QString& user, const QString& host, const QString& password, QObject* context,
           std::function<void(const QString& error)> done) {
    QKeychain::Job* job = nullptr;
    // An empty password removes the entry instead of writing an empty one.
    if (password.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kService);
    } else {
        auto* write = new QKeychain::WritePasswordJob(kService);
        write->setTextData(password);
        job = write;
    }
    job->setAutoDelete(true);
    job->setKey(entryKey(user, host));
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done](QKeychain::Job*) {
        // EntryNotFound counts as success, so removing an entry that was never stored reports no
        // error.
        const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
        done(ok ? QString() : describe(*job));
    });
    job->start();
}

} // namespace broker_password
