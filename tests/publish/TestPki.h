// A small certificate authority for the TLS tests, made with the openssl command line in a temporary folder
// that lives as long as the object: a CA, server certificates signed by it (for localhost, and for another
// name only), a self-signed server certificate, and a client certificate with its key in the clear and
// encrypted with a passphrase. Every key is EC on prime256v1 (made in milliseconds); every file is PEM.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TestPki {
public:
    // Makes every file below. False with `error` (when given) set to what failed.
    [[nodiscard]] bool make(QString* error = nullptr);

    // The folder that holds the files (empty until make() succeeded).
    [[nodiscard]] QString dir() const;

    // The test CA: what a client trusts, and what the broker checks client certificates against.
    [[nodiscard]] QString caCert() const { return path("ca.crt"); }
    [[nodiscard]] QString caKey() const { return path("ca.key"); }

    // Signed by the CA for localhost: SAN DNS:localhost, IP:127.0.0.1, IP:::1 (CN localhost).
    [[nodiscard]] QString serverCert() const { return path("server.crt"); }
    [[nodiscard]] QString serverKey() const { return path("server.key"); }

    // Signed by the CA for elsewhere.invalid only (CN and SAN): valid, but not for the host connected to.
    [[nodiscard]] QString mismatchCert() const { return path("mismatch.crt"); }
    [[nodiscard]] QString mismatchKey() const { return path("mismatch.key"); }
    [[nodiscard]] static QString mismatchHost() { return QStringLiteral("elsewhere.invalid"); }

    // Self-signed for localhost (same SAN as serverCert()), not issued by the CA: only the trust fails.
    [[nodiscard]] QString selfSignedCert() const { return path("selfsigned.crt"); }
    [[nodiscard]] QString selfSignedKey() const { return path("selfsigned.key"); }

    // A client certificate signed by the CA (CN clientName(), extended key usage clientAuth).
    [[nodiscard]] QString clientCert() const { return path("client.crt"); }
    [[nodiscard]] QString clientKey() const { return path("client.key"); }
    // The same key as clientKey(), encrypted (PKCS#8, AES-256) with clientKeyPassphrase().
    [[nodiscard]] QString clientKeyEncrypted() const { return path("client-encrypted.key"); }
    [[nodiscard]] static QString clientKeyPassphrase() { return QStringLiteral("flow-meter-7Qx!"); }
    [[nodiscard]] static QString clientName() { return QStringLiteral("dravelo-test"); }

    // A client certificate and key that no CA of ours issued (self-signed, CN clientName()).
    [[nodiscard]] QString strangerClientCert() const { return path("stranger.crt"); }
    [[nodiscard]] QString strangerClientKey() const { return path("stranger.key"); }

private:
    [[nodiscard]] QString path(const char* name) const;
    [[nodiscard]] bool openssl(const QStringList& arguments, QString* error) const;
    [[nodiscard]] bool newKey(const QString& key, QString* error) const;
    [[nodiscard]] bool signedCert(const QString& key, const QString& subject, const QString& extensions,
                                  const QString& cert, int serial, QString* error) const;
    [[nodiscard]] bool selfSigned(const QString& key, const QString& subject, const QString& extensions,
                                  const QString& cert, QString* error) const;

    QTemporaryDir m_dir;
    bool m_made = false;
};
