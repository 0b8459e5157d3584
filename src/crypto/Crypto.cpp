#include "crypto/Crypto.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

namespace {

struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
};
struct BioFree
{
    void operator()(BIO *p) const { BIO_free(p); }
};
struct DecoderCtxFree
{
    void operator()(OSSL_DECODER_CTX *p) const { OSSL_DECODER_CTX_free(p); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using DecoderCtx = std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxFree>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kAlphabetSize = 62;
constexpr int kRsaPkcs1Overhead = 11;

constexpr char kSpkiMarker[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPkcs1PublicMarker[] = "-----BEGIN RSA PUBLIC KEY-----";
constexpr char kPkcs1PrivateMarker[] = "-----BEGIN RSA PRIVATE KEY-----";
constexpr char kPkcs8PrivateMarker[] = "-----BEGIN PRIVATE KEY-----";

// Failed OpenSSL calls leave entries on the thread's error queue; drop them so a
// later, unrelated failure is not reported with stale causes.
[[noreturn]] void fail(CryptoError::Kind kind, const char *what)
{
    ERR_clear_error();
    throw CryptoError(kind, what);
}

// Encrypted PEM keys are not an accepted form: never let OpenSSL prompt for a passphrase.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

QByteArray normalisePem(const QByteArray &text)
{
    QByteArray pem = text;
    pem.replace("\r\n", "\n");
    pem.replace('\r', '\n');
    return pem.trimmed();
}

Pkey parsePem(const QByteArray &text, bool wantPrivate)
{
    const QByteArray pem = normalisePem(text);
    if (pem.isEmpty())
        fail(CryptoError::Format, "key text is empty");

    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        fail(CryptoError::Format, "cannot read key text");

    EVP_PKEY *raw = nullptr;
    if (wantPrivate) {
        if (pem.startsWith(kPkcs1PrivateMarker) || pem.startsWith(kPkcs8PrivateMarker))
            raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr);
    } else if (pem.startsWith(kSpkiMarker)) {
        raw = PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr);
    } else if (pem.startsWith(kPkcs1PublicMarker)) {
        DecoderCtx dctx(
            OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
        const auto *data = reinterpret_cast<const unsigned char *>(pem.constData());
        size_t len = size_t(pem.size());
        if (!dctx || OSSL_DECODER_from_data(dctx.get(), &data, &len) != 1) {
            EVP_PKEY_free(raw);
            raw = nullptr;
        }
    }
    Pkey key(raw);
    if (!key)
        fail(CryptoError::Format, wantPrivate ? "not an RSA private key in PKCS#1 or PKCS#8 PEM form"
                                              : "not an RSA public key in PKCS#1 or SubjectPublicKeyInfo PEM form");
    if (!EVP_PKEY_is_a(key.get(), "RSA"))
        fail(CryptoError::Format, "key is not an RSA key");
    return key;
}

// Parsed keys, keyed by the exact key text. Parsing a PEM key costs about as much as
// an RSA operation, and every frame of the push channel needs two of them under the
// same key; a handful of entries covers the user's pair, the service key and the
// local service's keys.
class ParsedKeyCache
{
public:
    Pkey get(const QByteArray &text, bool wantPrivate)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_enabled) {
                for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                    if (it->isPrivate == wantPrivate && it->text == text) {
                        Entry hit = std::move(*it);
                        m_entries.erase(it);
                        m_entries.insert(m_entries.begin(), std::move(hit));
                        return share(m_entries.front().key.get());
                    }
                }
            }
        }
        // Parse outside the lock; two threads racing on one text both parse, and
        // the second insert is simply a duplicate that ages out.
        Pkey parsed = parsePem(text, wantPrivate);
        QMutexLocker lock(&m_mutex);
        if (!m_enabled)
            return parsed;
        m_entries.insert(m_entries.begin(), Entry{text, wantPrivate, share(parsed.get())});
        if (m_entries.size() > kCapacity)
            m_entries.pop_back();
        return parsed;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        m_idleDecryptors.clear();
        ++m_generation;
    }

    void setEnabled(bool enabled)
    {
        QMutexLocker lock(&m_mutex);
        m_enabled = enabled;
        if (!enabled) {
            m_entries.clear();
            m_idleDecryptors.clear();
            ++m_generation;
        }
    }

    // A decryption context prepared for key earlier, or none. Each holds a reference to
    // its key, so no other key can take that address while it waits here.
    PkeyCtx takeDecryptor(EVP_PKEY *key, quint64 *generation)
    {
        QMutexLocker lock(&m_mutex);
        *generation = m_generation;
        for (auto it = m_idleDecryptors.begin(); it != m_idleDecryptors.end(); ++it) {
            if (EVP_PKEY_CTX_get0_pkey(it->get()) == key) {
                PkeyCtx ctx = std::move(*it);
                m_idleDecryptors.erase(it);
                return ctx;
            }
        }
        return {};
    }

    // Kept for the next call unless the keys were forgotten meanwhile.
    void giveBackDecryptor(PkeyCtx ctx, quint64 generation)
    {
        QMutexLocker lock(&m_mutex);
        if (m_enabled && generation == m_generation && m_idleDecryptors.size() < kIdleDecryptors)
            m_idleDecryptors.push_back(std::move(ctx));
    }

private:
    static Pkey share(EVP_PKEY *key)
    {
        EVP_PKEY_up_ref(key);
        return Pkey(key);
    }

    struct Entry
    {
        QByteArray text;
        bool isPrivate;
        Pkey key;
    };
    static constexpr size_t kCapacity = 8;
    static constexpr size_t kIdleDecryptors = 32;
    QMutex m_mutex;
    std::vector<Entry> m_entries;
    std::vector<PkeyCtx> m_idleDecryptors;
    quint64 m_generation = 0;
    bool m_enabled = true;
};

ParsedKeyCache &keyCache()
{
    static ParsedKeyCache cache;
    return cache;
}

// Prefer OpenSSL's rejection of a bad PKCS#1 v1.5 block over implicit rejection
// (3.2+), which would hand back random bytes for a wrong key.
void disableImplicitRejection(EVP_PKEY_CTX *ctx)
{
    if (EVP_PKEY_CTX_ctrl_str(ctx, "rsa_pkcs1_implicit_rejection", "0") <= 0)
        ERR_clear_error(); // versions before 3.2 have no such switch and always reject
}

QByteArray rsaEncryptWith(EVP_PKEY *key, const QByteArray &plain)
{
    const int modulusBytes = EVP_PKEY_get_size(key);
    if (plain.size() > modulusBytes - kRsaPkcs1Overhead)
        throw CryptoError(CryptoError::Argument, "plaintext does not fit one RSA block");

    // Every frame sent is sealed with the same key: its prepared context is kept (it holds
    // a reference to the key, so the key cannot go and another take its address).
    struct Prepared
    {
        EVP_PKEY *key = nullptr;
        PkeyCtx ctx;
    };
    thread_local Prepared prepared;
    if (prepared.key != key || !prepared.ctx) {
        prepared = {};
        PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
        if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
            fail(CryptoError::Format, "RSA key cannot encrypt");
        prepared.key = key;
        prepared.ctx = std::move(ctx);
    }
    EVP_PKEY_CTX *ctx = prepared.ctx.get();

    size_t outLen = size_t(modulusBytes);
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char *>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()))
        <= 0) {
        prepared = {};
        fail(CryptoError::Argument, "RSA encryption failed");
    }
    out.truncate(qsizetype(outLen));
    return out;
}

QByteArray rsaDecryptWith(EVP_PKEY *key, const QByteArray &cipher)
{
    const int modulusBytes = EVP_PKEY_get_size(key);
    if (cipher.size() != modulusBytes)
        throw CryptoError(CryptoError::Decode, "cipher text is not one RSA block");

    // Setting a context up costs a provider look-up and, on OpenSSL 3.0, a failed switch
    // with its error entry; every frame needs two, so prepared ones are reused.
    quint64 generation = 0;
    PkeyCtx ctx = keyCache().takeDecryptor(key, &generation);
    if (!ctx) {
        ctx.reset(EVP_PKEY_CTX_new(key, nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
            || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
            fail(CryptoError::Format, "RSA key cannot decrypt");
        disableImplicitRejection(ctx.get());
    }

    size_t outLen = size_t(modulusBytes);
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen,
                         reinterpret_cast<const unsigned char *>(cipher.constData()), size_t(cipher.size()))
        <= 0)
        fail(CryptoError::Decode, "RSA decryption failed (wrong key or damaged block)");
    keyCache().giveBackDecryptor(std::move(ctx), generation);
    out.truncate(qsizetype(outLen));
    return out;
}

QByteArray aesCrypt(bool encrypt, const QByteArray &key32, const QByteArray &iv16, const QByteArray &in)
{
    if (key32.size() != 32)
        throw CryptoError(CryptoError::Argument, "AES-256 key must be 32 bytes");
    if (iv16.size() != 16)
        throw CryptoError(CryptoError::Argument, "AES IV must be 16 bytes");
    if (!encrypt && (in.isEmpty() || in.size() % 16 != 0))
        throw CryptoError(CryptoError::Decode, "AES cipher text is not a whole number of blocks");

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const auto *k = reinterpret_cast<const unsigned char *>(key32.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(iv16.constData());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, iv, encrypt ? 1 : 0) != 1)
        fail(CryptoError::Argument, "AES context setup failed");

    QByteArray out(in.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char *>(in.constData()), int(in.size()))
        != 1)
        fail(encrypt ? CryptoError::Argument : CryptoError::Decode, "AES operation failed");
    total = len;
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        fail(encrypt ? CryptoError::Argument : CryptoError::Decode,
             "AES padding is invalid (wrong key or damaged data)");
    total += len;
    out.truncate(total);
    return out;
}

} // namespace

QByteArray Crypto::rsaEncrypt(const QByteArray &publicPem, const QByteArray &plain)
{
    const Pkey key = keyCache().get(publicPem, false);
    return rsaEncryptWith(key.get(), plain);
}

QByteArray Crypto::rsaDecrypt(const QByteArray &privatePem, const QByteArray &cipher)
{
    const Pkey key = keyCache().get(privatePem, true);
    return rsaDecryptWith(key.get(), cipher);
}

QByteArray Crypto::aesEncrypt(const QByteArray &key32, const QByteArray &iv16, const QByteArray &plain)
{
    return aesCrypt(true, key32, iv16, plain);
}

QByteArray Crypto::aesDecrypt(const QByteArray &key32, const QByteArray &iv16, const QByteArray &cipher)
{
    return aesCrypt(false, key32, iv16, cipher);
}

QByteArray Crypto::fromBase64Strict(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            throw CryptoError(CryptoError::Decode, "Base64 text holds a non-ASCII character");
    }
    const QByteArray ascii = text.toLatin1();
    auto result = QByteArray::fromBase64Encoding(ascii,
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Qt's strict mode still takes missing padding and stray low bits; only the
    // canonical form round-trips.
    if (!result || result.decoded.toBase64() != ascii)
        throw CryptoError(CryptoError::Decode, "invalid Base64 text");
    return result.decoded;
}

QString Crypto::generateRandomString(int n)
{
    QString out;
    if (n <= 0)
        return out;
    out.reserve(n);
    // Rejection sampling on bytes: 248 = 4 * 62, so every accepted byte maps to
    // each character equally often.
    constexpr quint32 limit = 256 - 256 % kAlphabetSize;
    quint32 words[16];
    while (out.size() < n) {
        QRandomGenerator::system()->fillRange(words);
        for (quint32 w : words) {
            for (int shift = 0; shift < 32 && out.size() < n; shift += 8) {
                const quint32 byte = (w >> shift) & 0xffu;
                if (byte < limit)
                    out.append(QLatin1Char(kAlphabet[byte % kAlphabetSize]));
            }
        }
    }
    return out;
}

void Crypto::setParsedKeyCacheEnabled(bool enabled)
{
    keyCache().setEnabled(enabled);
}

void Crypto::clearParsedKeys()
{
    keyCache().clear();
}

Crypto::KeyPair Crypto::generateKeyPair(int bits)
{
    if (bits < 1024)
        throw CryptoError(CryptoError::Argument, "RSA key size below 1024 bits");
    Pkey key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key)
        fail(CryptoError::Argument, "RSA key generation failed");

    auto write = [&](bool privatePart) {
        Bio bio(BIO_new(BIO_s_mem()));
        if (!bio)
            fail(CryptoError::Format, "cannot write key as PEM");
        // PEM_write_bio_PrivateKey writes PKCS#8 ("BEGIN PRIVATE KEY").
        const int ok = privatePart
                           ? PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
                           : PEM_write_bio_PUBKEY(bio.get(), key.get());
        if (ok != 1)
            fail(CryptoError::Format, "cannot write key as PEM");
        char *data = nullptr;
        const long len = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, qsizetype(len));
    };
    return KeyPair{write(false), write(true)};
}
