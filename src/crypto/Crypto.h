#pragma once

#include <QByteArray>
#include <QString>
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

// The primitives shared by the client and the local service: RSA PKCS#1 v1.5,
// AES-256-CBC/PKCS#7, strict Base64 and random texts. Keys are PEM texts (public keys
// PKCS#1 or SubjectPublicKeyInfo, private keys PKCS#1 or PKCS#8, any line ending); parsed
// keys are kept in a small cache keyed by the exact key text, so a frame does not parse
// its key twice. Every operation throws CryptoError on failure. Safe to call from any thread.
class Crypto
{
public:
    static QByteArray rsaEncrypt(const QByteArray &publicPem, const QByteArray &plain);
    static QByteArray rsaDecrypt(const QByteArray &privatePem, const QByteArray &cipher);
    static QByteArray aesEncrypt(const QByteArray &key32, const QByteArray &iv16, const QByteArray &plain);
    static QByteArray aesDecrypt(const QByteArray &key32, const QByteArray &iv16, const QByteArray &cipher);
    // Strict Base64: throws CryptoError(Decode) on any character outside the alphabet or bad padding.
    static QByteArray fromBase64Strict(const QString &text);

    // n characters of [A-Za-z0-9] from a cryptographically secure source.
    static QString generateRandomString(int n);

    // A new RSA key pair as PEM texts (SubjectPublicKeyInfo and PKCS#8).
    struct KeyPair
    {
        QByteArray publicPem;
        QByteArray privatePem;
    };
    static KeyPair generateKeyPair(int bits = 2048);

    // Forgets every parsed key (a signed-out user's private key must not stay in memory).
    static void clearParsedKeys();
    // Benchmarks: with the parsed-key cache off, every RSA call parses its key again.
    static void setParsedKeyCacheEnabled(bool enabled);
};
