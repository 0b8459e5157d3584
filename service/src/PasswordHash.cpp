/*
 * Derives a salted hash from a password and checks a password against a stored record. A record
 * carries its own iteration count and salt, so verification repeats the derivation with those
 * values and compares the results.
 */
#include "PasswordHash.h"

#include <QList>
#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace Service {

namespace PasswordHash {

namespace {

// Used for new records and for burn(). Changing it leaves old records valid, because verify()
// reads the count from the record.
constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray pass = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

QByteArray make(const QString &password)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the salt size must stay a multiple of 4: 16 bytes
    // are 4 words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    return "pbkdf2-sha256$" + QByteArray::number(kIterations) + '$' + salt.toBase64() + '$'
           + derive(password, salt, kIterations).toBase64();
}

bool verify(const QString &password, const QByteArray &stored)
{
    const QList<QByteArray> fields = stored.split('$');
    if (fields.size() != 4 || fields[0] != "pbkdf2-sha256")
        return false;
    bool ok = false;
    const int iterations = fields[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(fields[2]);
    const QByteArray expected = QByteArray::fromBase64(fields[3]);
    // The comparison below reads kHashBytes from both arrays, so a shorter stored hash must be
    // turned away first.
    if (expected.size() != kHashBytes)
        return false;
    const QByteArray actual = derive(password, salt, iterations);
    // Takes the same time wherever the first difference lies, unlike an ordinary comparison.
    return CRYPTO_memcmp(actual.constData(), expected.constData(), kHashBytes) == 0;
}

void burn(const QString &password)
{
    derive(password, QByteArray(kSaltBytes, '\0'), kIterations);
}

} // namespace PasswordHash

} // namespace Service
