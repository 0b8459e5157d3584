#pragma once

#include <QByteArray>
#include <QString>

namespace Service {

// Password storage: PBKDF2-HMAC-SHA256 with a random salt, kept as
// "pbkdf2-sha256$<iterations>$<salt b64>$<hash b64>". The clear text is never kept.
namespace PasswordHash {

QByteArray make(const QString &password);
bool verify(const QString &password, const QByteArray &stored);
// Runs one derivation and discards it, so that an unknown account costs as much
// time as a known one.
void burn(const QString &password);

} // namespace PasswordHash

} // namespace Service
