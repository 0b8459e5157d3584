#pragma once

// Inputs for the readers of sealed frames. The first byte picks how the rest is used:
//   0: the whole outer text, as a peer might send it;
//   1: the AES ciphertext under a key and IV sealed for our key pair;
//   2: the inner text, sealed here, so the reading after the envelope is fuzzed too.
// RSA-1024 keeps an opening cheap; the readers do not depend on the key size.

#include "crypto/Crypto.h"
#include "crypto/Envelope.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace fuzz {

inline const Crypto::KeyPair &keys()
{
    static const Crypto::KeyPair pair = Crypto::generateKeyPair(1024);
    return pair;
}

// The outer text of the input, as described above.
inline QByteArray sealedText(const QByteArray &input)
{
    static const QByteArray key(32, 'k'), iv(16, 'v');
    static const QJsonObject lock{
        {QStringLiteral("key"), QString::fromLatin1(Crypto::rsaEncrypt(keys().publicPem, key).toBase64())},
        {QStringLiteral("iv"), QString::fromLatin1(Crypto::rsaEncrypt(keys().publicPem, iv).toBase64())}};
    if (input.isEmpty())
        return {};
    const QByteArray rest = input.mid(1);
    switch (static_cast<unsigned char>(input[0]) % 3) {
    case 0:
        return rest;
    case 1: {
        QJsonObject o = lock;
        o.insert(QStringLiteral("encrypted"), QString::fromLatin1(rest.toBase64()));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    default: {
        QJsonObject o = lock;
        o.insert(QStringLiteral("encrypted"), QString::fromLatin1(Crypto::aesEncrypt(key, iv, rest).toBase64()));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    }
}

} // namespace fuzz
