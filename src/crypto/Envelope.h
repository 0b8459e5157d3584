#pragma once

#include <QByteArray>
#include <QJsonObject>

// The encrypted frame envelope of the push channel and the offline catch-up:
// {"key","iv","encrypted"} where key and iv are RSA-encrypted (Base64) and
// "encrypted" is the AES-256-CBC encryption of the inner JSON text.
namespace Envelope {

// Seals the inner text for the holder of the private key matching publicPem.
// extra fields (e.g. "token", "lang") are added to the envelope object.
QJsonObject seal(const QByteArray &innerText, const QByteArray &publicPem, const QJsonObject &extra = {});

// Opens an envelope with the private key; returns the inner text.
// Throws CryptoError when it does not open (bad Base64, wrong key, bad padding) and
// std::invalid_argument when it is not a sealed frame: "key", "iv" or "encrypted"
// missing, not a text or empty, or "key" or "iv" opening to an empty text.
// (The push channel takes such an object as the frame itself.)
QByteArray open(const QJsonObject &envelope, const QByteArray &privatePem);

} // namespace Envelope
