#pragma once

#include "crypto/Crypto.h"

#include <QString>

// A text sealed with a fresh AES key: the key and IV travel beside it, themselves sealed.
struct AesSealed
{
    QString key;       // 32 characters
    QString iv;        // 16 characters
    QString encrypted; // Base64
};

// The client's field and frame encryption on top of Crypto's primitives. Key texts are
// cached (the service key for the process, the user's pair until clearUserPem). Every
// operation throws CryptoError on failure. Safe to call from any thread.
class VymEncrypt
{
public:
    // Field encryption with the service's public key (Config::publicKeyPath()).
    static QString encode(const QString &text);
    // With the signed-in user's key pair ("public_pem" / "private_pem" in LocalStorage).
    static QString privateEncode(const QString &text);
    static QString privateDecode(const QString &base64);

    // With a fresh key and IV.
    static AesSealed aesEncode(const QString &text);
    static QString aesDecode(const QString &encryptedBase64, const QString &iv, const QString &key);

    // n characters of [A-Za-z0-9] from a cryptographically secure source.
    static QString generateRandomString(int n) { return Crypto::generateRandomString(n); }

    // Forgets the cached user key texts (and parsed keys) and removes them from LocalStorage.
    static void clearUserPem();
    // Tests: forget the cached service key text too.
    static void resetForTest();
};
