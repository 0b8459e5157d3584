#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

// Failure of a cryptographic operation: a key that is absent or in none of the accepted
// PEM forms (Format), a plaintext longer than one RSA block or an AES key/IV of the wrong
// length (Argument), bad Base64, padding, block length or a wrong key (Decode).
class CryptoError : public std::runtime_error
{
public:
    enum Kind { Format, Argument, Decode };
    CryptoError(Kind kind, const char *what) : std::runtime_error(what), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// RSA PKCS#1 v1.5, AES-256-CBC/PKCS#7 and Base64. Keys are PEM texts (public keys
// PKCS#1 or SubjectPublicKeyInfo, private keys PKCS#1 or PKCS#8, any line ending).
// Every operation throws CryptoError on failure. Key texts are cached (the service key
// for the process, the user's pair until clearUserPem); parsed keys are kept in a small
// cache keyed by the exact key text, so a frame does not parse its key twice.
// Safe to call from any thread.
class VymEncrypt
{
public:
    // Field encryption with the service's public key (Config::publicKeyPath()).
    static QString encode(const QString &text);
    // With the signed-in user's key pair ("public_pem" / "private_pem" in LocalStorage).
    static QString privateEncode(const QString &text);
    static QString privateDecode(const QString &base64);

    // {"key", "iv", "encrypted"} with a fresh 32-character key and 16-character IV.
    static QVariantMap aesEncode(const QString &text);
    static QString aesDecode(const QString &encryptedBase64, const QString &iv, const QString &key);

    // n characters of [A-Za-z0-9] from a cryptographically secure source.
    static QString generateRandomString(int n);

    // Forgets the cached user key texts (and parsed keys) and removes them from LocalStorage.
    static void clearUserPem();
    // Tests: forget the cached service key text too.
    static void resetForTest();
    // Benchmarks: with the parsed-key cache off, every RSA call parses its key again.
    static void setParsedKeyCacheEnabled(bool enabled);

    // Raw primitives, used by the above, the envelope and the local service.
    static QByteArray rsaEncrypt(const QByteArray &publicPem, const QByteArray &plain);
    static QByteArray rsaDecrypt(const QByteArray &privatePem, const QByteArray &cipher);
    static QByteArray aesEncrypt(const QByteArray &key32, const QByteArray &iv16, const QByteArray &plain);
    static QByteArray aesDecrypt(const QByteArray &key32, const QByteArray &iv16, const QByteArray &cipher);
    // Strict Base64: throws CryptoError(Decode) on any character outside the alphabet or bad padding.
    static QByteArray fromBase64Strict(const QString &text);

    // A new RSA key pair as PEM texts (SubjectPublicKeyInfo and PKCS#8).
    struct KeyPair { QByteArray publicPem; QByteArray privatePem; };
    static KeyPair generateKeyPair(int bits = 2048);
};
