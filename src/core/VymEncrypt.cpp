/*
 * Encrypts text with RSA or AES and carries the results as base64, fetching the RSA key texts on
 * first use. The service key comes from a file and the user's pair from LocalStorage; all three
 * are cached in one mutex-guarded record shared by the whole process. A key that cannot be had
 * raises CryptoError. clearUserPem drops the user's pair from both memory and storage.
 */
#include "core/VymEncrypt.h"

#include "core/Config.h"
#include "core/LocalStorage.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <optional>

namespace {

// Key texts: the service key for the process, the user's pair until clearUserPem.
struct KeyTexts
{
    // Guards the three texts below; an empty optional means not loaded yet.
    QMutex mutex;
    std::optional<QByteArray> service;
    std::optional<QByteArray> userPublic;
    std::optional<QByteArray> userPrivate;
};

KeyTexts &keyTexts()
{
    static KeyTexts texts;
    return texts;
}

QByteArray serviceKeyText()
{
    KeyTexts &t = keyTexts();
    {
        QMutexLocker lock(&t.mutex);
        if (t.service)
            return *t.service;
    }
    // The file is read without the lock, so two first callers may both read it and store their
    // result. A failure throws before anything is cached, so the next call tries again.
    QFile file(Config::publicKeyPath());
    if (!file.open(QIODevice::ReadOnly))
        throw CryptoError(CryptoError::Format, "service public key file cannot be read");
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty())
        throw CryptoError(CryptoError::Format, "service public key file is empty");
    QMutexLocker lock(&t.mutex);
    t.service = text;
    return text;
}

// The slot and the storage key must name the same key, as userPublic and "public_pem" do, or the
// wrong text would be cached.
QByteArray userKeyText(std::optional<QByteArray> KeyTexts::*slot, const char *storageKey)
{
    KeyTexts &t = keyTexts();
    {
        QMutexLocker lock(&t.mutex);
        if (t.*slot)
            return *(t.*slot);
    }
    const QVariant stored = LocalStorage::get(QString::fromLatin1(storageKey));
    const QByteArray text = stored.isNull() ? QByteArray() : stored.toString().toUtf8();
    // Nothing stored yet: keep nothing, so the next call looks again.
    if (text.trimmed().isEmpty())
        throw CryptoError(CryptoError::Format, "user key is not available");
    QMutexLocker lock(&t.mutex);
    t.*slot = text;
    return text;
}

} // namespace

QString VymEncrypt::encode(const QString &text)
{
    return QString::fromLatin1(Crypto::rsaEncrypt(serviceKeyText(), text.toUtf8()).toBase64());
}

// Uses the user's public key despite the name, so privateDecode can reverse it with the private
// one.
QString VymEncrypt::privateEncode(const QString &text)
{
    const QByteArray pem = userKeyText(&KeyTexts::userPublic, "public_pem");
    return QString::fromLatin1(Crypto::rsaEncrypt(pem, text.toUtf8()).toBase64());
}

QString VymEncrypt::privateDecode(const QString &base64)
{
    const QByteArray pem = userKeyText(&KeyTexts::userPrivate, "private_pem");
    return QString::fromUtf8(Crypto::rsaDecrypt(pem, Crypto::fromBase64Strict(base64)));
}

// Key and iv are new on each call and returned with the ciphertext, since aesDecode needs both.
// Note that aesDecode takes the iv before the key.
AesSealed VymEncrypt::aesEncode(const QString &text)
{
    const QString key = Crypto::generateRandomString(32);
    const QString iv = Crypto::generateRandomString(16);
    const QByteArray cipher = Crypto::aesEncrypt(key.toUtf8(), iv.toUtf8(), text.toUtf8());
    return {key, iv, QString::fromLatin1(cipher.toBase64())};
}

QString VymEncrypt::aesDecode(const QString &encryptedBase64, const QString &iv, const QString &key)
{
    return QString::fromUtf8(Crypto::aesDecrypt(key.toUtf8(), iv.toUtf8(), Crypto::fromBase64Strict(encryptedBase64)));
}

void VymEncrypt::clearUserPem()
{
    {
        KeyTexts &t = keyTexts();
        QMutexLocker lock(&t.mutex);
        t.userPublic.reset();
        t.userPrivate.reset();
    }
    // The user's parsed private key should not outlive the session either.
    Crypto::clearParsedKeys();
    // With the stored copies left in place, the next userKeyText call would load them into the
    // cache again.
    LocalStorage::remove(QStringLiteral("public_pem"));
    LocalStorage::remove(QStringLiteral("private_pem"));
}

// Unlike clearUserPem, this also forgets the service key and leaves LocalStorage alone, so later
// calls load every key afresh.
void VymEncrypt::resetForTest()
{
    {
        KeyTexts &t = keyTexts();
        QMutexLocker lock(&t.mutex);
        t.service.reset();
        t.userPublic.reset();
        t.userPrivate.reset();
    }
    Crypto::clearParsedKeys();
}
