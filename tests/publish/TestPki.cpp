// The test CA and its certificates, made with /usr/bin/openssl.
#include "TestPki.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Our own openssl configuration, so that nothing of the system's openssl.cnf adds to the certificates.
const char kConfig[] = R"([req]
distinguished_name = dn
prompt = no

[dn]
CN = unused

[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[server_localhost]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[server_elsewhere]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:elsewhere.invalid
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[client]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// Prefers the fixed system path and falls back to a PATH search; an empty result means neither was
// found, which openssl() reports as "openssl not found" before starting anything.
QString opensslProgram() {
    if (QFile::exists(QStringLiteral("/usr/bin/openssl")))
        return QStringLiteral("/usr/bin/openssl");
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// The error out-parameter is optional everywhere in this class; with nullptr, callers only get the
// false.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}
} // namespace

// Returns empty while m_made is false, and make() clears m_made first, so a failed make() hides a
// folder that an earlier make() filled.
QString TestPki::dir() const {
    return m_made ? m_dir.path() : QString();
}

// Only joins the name to the temporary folder, whether or not the file exists yet, so every
// accessor in the header returns a path even before make().
QString TestPki::path(const char* name) const {
    return m_dir.filePath(QString::fromLatin1(name));
}

// Each call runs one openssl command in the temporary folder, so relative names would land there
// too.
bool TestPki::openssl(const QStringList& arguments, QString* error) const {
    const QString program = opensslProgram();
    if (program.isEmpty()) {
        setError(error, QStringLiteral("openssl not found"));
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // Merged channels make readAll() below carry both stdout and stderr into the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A timeout after 30 s, a crash or a nonzero exit all count as failure; the message is the
    // arguments joined by spaces plus the trimmed output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        setError(error, QStringLiteral("openssl %1 failed: %2")
                            .arg(arguments.join(QLatin1Char(' ')),
                                 QString::fromLocal8Bit(process.readAll()).trimmed()));
        return false;
    }
    return true;
}

bool TestPki::newKey(const QString& key, QString* error) const {
    return openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-out"), key},
                   error);
}

// newKey() runs first and && stops at the first failure, so `error` holds that step's message.
// -subj overrides the config's placeholder CN, and `extensions` names a section of kConfig.
bool TestPki::selfSigned(const QString& key, const QString& subject, const QString& extensions,
                         const QString& cert, QString* error) const {
    return newKey(key, error) &&
           openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-x509"),
                    QStringLiteral("-config"), path("openssl.cnf"), QStringLiteral("-extensions"), extensions,
                    QStringLiteral("-key"), key, QStringLiteral("-subj"), subject, QStringLiteral("-sha256"),
                    QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-out"), cert},
                   error);
}

bool TestPki::signedCert(const QString& key, const QString& subject, const QString& extensions,
                         const QString& cert, int serial, QString* error) const {
    // The request is written beside the certificate, for example server.crt.csr, and is left in
    // the folder.
    const QString request = cert + QStringLiteral(".csr");
    return newKey(key, error) &&
           openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"),
                    path("openssl.cnf"), QStringLiteral("-key"), key, QStringLiteral("-subj"), subject,
                    QStringLiteral("-out"), request},
                   error) &&
           openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), caCert(), QStringLiteral("-CAkey"), caKey(),
                    QStringLiteral("-set_serial"), QString::number(serial), QStringLiteral("-extfile"),
                    path("openssl.cnf"), QStringLiteral("-extensions"), extensions, QStringLiteral("-sha256"),
                    QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-out"), cert},
                   error);
}

bool TestPki::make(QString* error) {
    m_made = false;
    if (!m_dir.isValid()) {
        setError(error, QStringLiteral("no temporary folder: ") + m_dir.errorString());
        return false;
    }
    // The config is written before any openssl call because every req and x509 command below reads
    // it.
    QFile config(path("openssl.cnf"));
    if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) < 0) {
        setError(error, QStringLiteral("cannot write ") + config.fileName());
        return false;
    }
    config.close();
    // The CA-signed client certificate and the self-signed stranger share this subject, so the two
    // differ only in issuer.
    const QString client = QStringLiteral("/CN=") + clientName();
    // The order matters: the CA comes first because signedCert() reads its files, and the
    // encrypted key is made from clientKey() after that key exists. The CA-signed certificates get
    // the distinct serials 2, 3 and 4. The chain stops at the first failure, leaving m_made false.
    m_made = selfSigned(caKey(), QStringLiteral("/O=Dravelo tests/CN=Dravelo Test CA"), QStringLiteral("ca"),
                        caCert(), error) &&
             signedCert(serverKey(), QStringLiteral("/CN=localhost"), QStringLiteral("server_localhost"),
                        serverCert(), 2, error) &&
             signedCert(mismatchKey(), QStringLiteral("/CN=") + mismatchHost(),
                        QStringLiteral("server_elsewhere"), mismatchCert(), 3, error) &&
             selfSigned(selfSignedKey(), QStringLiteral("/CN=localhost"), QStringLiteral("server_localhost"),
                        selfSignedCert(), error) &&
             signedCert(clientKey(), client, QStringLiteral("client"), clientCert(), 4, error) &&
             openssl({QStringLiteral("pkey"), QStringLiteral("-in"), clientKey(), QStringLiteral("-aes256"),
                      QStringLiteral("-passout"), QStringLiteral("pass:") + clientKeyPassphrase(),
                      QStringLiteral("-out"), clientKeyEncrypted()},
                     error) &&
             selfSigned(strangerClientKey(), client, QStringLiteral("client"), strangerClientCert(), error);
    return m_made;
}
