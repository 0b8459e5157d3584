#include "crypto/Envelope.h"

#include "crypto/Crypto.h"

#include <QJsonValue>
#include <QString>

#include <stdexcept>

namespace Envelope {

namespace {

QString requiredText(const QJsonObject &envelope, const char *name)
{
    const QJsonValue value = envelope.value(QLatin1String(name));
    if (!value.isString() || value.toString().isEmpty())
        throw std::invalid_argument(std::string("envelope field missing or empty: ") + name);
    return value.toString();
}

} // namespace

QJsonObject seal(const QByteArray &innerText, const QByteArray &publicPem, const QJsonObject &extra)
{
    // Same draw order as VymEncrypt::aesEncode (key, then IV), but on the inner bytes
    // as they are, without a round trip through QString.
    const QByteArray key = Crypto::generateRandomString(32).toLatin1();
    const QByteArray iv = Crypto::generateRandomString(16).toLatin1();
    const QByteArray cipher = Crypto::aesEncrypt(key, iv, innerText);

    QJsonObject envelope = extra;
    envelope.insert(QStringLiteral("key"), QString::fromLatin1(Crypto::rsaEncrypt(publicPem, key).toBase64()));
    envelope.insert(QStringLiteral("iv"), QString::fromLatin1(Crypto::rsaEncrypt(publicPem, iv).toBase64()));
    envelope.insert(QStringLiteral("encrypted"), QString::fromLatin1(cipher.toBase64()));
    return envelope;
}

QByteArray open(const QJsonObject &envelope, const QByteArray &privatePem)
{
    const QString keyField = requiredText(envelope, "key");
    const QString ivField = requiredText(envelope, "iv");
    const QString encryptedField = requiredText(envelope, "encrypted");

    const QByteArray key = Crypto::rsaDecrypt(privatePem, Crypto::fromBase64Strict(keyField));
    const QByteArray iv = Crypto::rsaDecrypt(privatePem, Crypto::fromBase64Strict(ivField));
    // A key or IV that opens to nothing means the object is not a sealed frame.
    if (key.isEmpty() || iv.isEmpty())
        throw std::invalid_argument("envelope key or iv opens to an empty text");
    // A wrong private key now and then yields a block with valid padding; what it
    // holds then is not a key of the right size.
    if (key.size() != 32 || iv.size() != 16)
        throw CryptoError(CryptoError::Decode, "envelope key or iv has the wrong size");
    return Crypto::aesDecrypt(key, iv, Crypto::fromBase64Strict(encryptedField));
}

} // namespace Envelope
