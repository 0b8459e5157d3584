/*
 * Keeps a local certificate authority, a server certificate signed by it and a separate RSA key
 * pair in one folder, and loads them into memory. ensure() reads what is there, tests it and
 * remakes only what fails, so later runs keep the same CA while it is valid. The order matters:
 * the CA comes first because it signs the server certificate, and a new CA forces a new
 * certificate. The key pair depends on neither. Results, file paths and notes on what was made are
 * left in the object's members.
 */
#include "TlsMaterial.h"

#include "crypto/Crypto.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace Service {

namespace {

// These deleters let unique_ptr release OpenSSL objects on every early return; each type needs its
// own matching free function.
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct BnFree
{
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct NamesFree
{
    void operator()(GENERAL_NAMES *n) const { GENERAL_NAMES_free(n); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;
// 604800 seconds: a certificate with less than a week left is replaced ahead of its expiry.
constexpr long kRenewBeforeSeconds = 7L * 24 * 3600;

// A missing file and an unreadable one both give empty data, which the loaders turn into a null
// object, so both lead to new material being made.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Private keys are created readable by the owner only, before any byte is written.
bool writeFile(const QString &path, const QByteArray &data, bool secret, QString *error)
{
    // NewOnly refuses an existing file, so the old one has to go first. This also means the
    // permissions apply at creation and are not inherited from an earlier file.
    QFile::remove(path);
    QFile f(path);
    const QFile::Permissions perms = secret
                                         ? (QFile::ReadOwner | QFile::WriteOwner)
                                         : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, perms) || f.write(data) != data.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Null for empty or unparsable data. The BIO reads the array's bytes in place without copying, so
// pem must outlive it, as it does here.
Pkey loadKey(const QByteArray &pem)
{
    if (pem.isEmpty())
        return {};
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert loadCert(const QByteArray &pem)
{
    if (pem.isEmpty())
        return {};
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// No cipher is given, so the key is written without a passphrase and file permissions are what
// restrict access to it.
QByteArray keyPem(EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer; QByteArray copies the bytes before the BIO is
    // freed on return.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(len));
}

QByteArray certPem(X509 *cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(len));
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the value parser both certificates: "hash" is computed from the subject's
    // public key and "keyid:always" is taken from the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension made here is freed whether or not adding
    // worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for subjectKey, signed by issuerKey (self-signed when issuer is null).
Cert makeCert(EVP_PKEY *subjectKey, const QByteArray &commonName, long days, X509 *issuer, EVP_PKEY *issuerKey,
              const QList<QPair<int, QByteArray>> &extensions)
{
    Cert cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        return {};
    std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
    // A random serial keeps certificates reissued by the same CA distinct. 127 bits keep the
    // number within 16 bytes.
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return {};
    // Starting an hour in the past lets clients whose clocks run slightly behind accept a fresh
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    // This is the certificate's internal name object, so the entries added below change the
    // certificate directly.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>("Kavrel local service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509 *issuerCert = issuer ? issuer : cert.get();
    // Extensions go in after the public key, which "hash" needs, and before signing, because the
    // signature covers them.
    for (const auto &ext : extensions)
        if (!addExtension(cert.get(), issuerCert, ext.first, ext.second))
            return {};
    // Success returns the signature's length, not 1, hence the test against zero.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : subjectKey, EVP_sha256()) <= 0)
        return {};
    return cert;
}

QByteArray sanText(const QStringList &hosts)
{
    QByteArrayList entries;
    for (const QString &host : hosts) {
        QHostAddress address;
        entries << (address.setAddress(host) ? "IP:" + address.toString().toLatin1() : "DNS:" + host.toLatin1());
    }
    return entries.join(',');
}

// Only missing hosts count. Dropping a host from the configuration keeps the certificate, while
// adding one causes a reissue.
bool certCoversHosts(X509 *cert, const QStringList &hosts)
{
    std::unique_ptr<GENERAL_NAMES, NamesFree> names(
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names)
        return false;
    QSet<QString> dns;
    QList<QHostAddress> ips;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME *gn = sk_GENERAL_NAME_value(names.get(), i);
        if (gn->type == GEN_DNS) {
            // Host names ignore case, so both sides are lowered before comparing.
            dns.insert(QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(gn->d.dNSName)),
                                           ASN1_STRING_length(gn->d.dNSName))
                           .toLower());
        } else if (gn->type == GEN_IPADD) {
            const int len = ASN1_STRING_length(gn->d.iPAddress);
            const unsigned char *data = ASN1_STRING_get0_data(gn->d.iPAddress);
            if (len == 4) {
                // The bytes are in network order: 127, 0, 0, 1 becomes 0x7F000001. The casts keep
                // the shift by 24 out of a signed int's sign bit.
                ips << QHostAddress(quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3]);
            } else if (len == 16) {
                ips << QHostAddress(data);
            }
        }
    }
    for (const QString &host : hosts) {
        QHostAddress address;
        // The same parse as in sanText(), so each host is sought among entries of the kind it was
        // issued as. Comparing parsed addresses also makes different spellings of one IPv6 address
        // equal.
        if (address.setAddress(host)) {
            if (!ips.contains(address))
                return false;
        } else if (!dns.contains(host.toLower())) {
            return false;
        }
    }
    return true;
}

bool stillValid(X509 *cert)
{
    time_t soon = time(nullptr) + kRenewBeforeSeconds;
    // A result above zero means the expiry lies after the margin: eight days left passes, six does
    // not. An unreadable date gives 0 and counts as expired.
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

} // namespace

// The error pointer must not be null, as failures write through it. The members are complete only
// after a true result; a failure can leave some of them already changed.
bool TlsMaterial::ensure(const QString &dirPath, const QStringList &extraHosts, QString *error)
{
    m_notes.clear();
    QDir dir(dirPath);
    // Keys and the database live here: the folder is the owner's alone, an older
    // one made open included.
    if (!dir.mkpath(QStringLiteral("."))
        || !QFile::setPermissions(dir.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(dirPath);
        return false;
    }
    const QString caKeyFile = dir.absoluteFilePath(QStringLiteral("ca.key"));
    const QString serverKeyFile = dir.absoluteFilePath(QStringLiteral("server.key"));
    const QString serverCertFile = dir.absoluteFilePath(QStringLiteral("server.pem"));
    const QString privateKeyFile = dir.absoluteFilePath(QStringLiteral("private.pem"));
    m_caFile = dir.absoluteFilePath(QStringLiteral("ca.pem"));
    m_publicKeyFile = dir.absoluteFilePath(QStringLiteral("public.pem"));

    QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("localhost")};
    for (const QString &h : extraHosts)
        if (!h.isEmpty() && !hosts.contains(h))
            hosts << h;

    // The CA.
    Pkey caKey = loadKey(readFile(caKeyFile));
    Cert ca = loadCert(readFile(m_caFile));
    bool newCa = false;
    // The null tests come first because the later calls need real objects. A key and certificate
    // that each load but do not belong together are replaced as well.
    if (!caKey || !ca || X509_check_private_key(ca.get(), caKey.get()) != 1 || !stillValid(ca.get())) {
        caKey.reset(EVP_RSA_gen(2048));
        if (!caKey) {
            *error = QStringLiteral("RSA key generation failed");
            return false;
        }
        // Null issuer arguments make it self-signed. pathlen:0 lets this CA sign end certificates
        // but no further CAs.
        ca = makeCert(caKey.get(), "Kavrel Local Test CA", kCaDays, nullptr, nullptr,
                      {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}});
        // If the run stops between the two writes, the new key no longer fits the old certificate,
        // and the next call detects that and starts over.
        if (!ca || !writeFile(caKeyFile, keyPem(caKey.get()), true, error)
            || !writeFile(m_caFile, certPem(ca.get()), false, error)) {
            // writeFile() reports its own reason; this general text covers makeCert(), which sets
            // none.
            if (error->isEmpty())
                *error = QStringLiteral("cannot make the test CA");
            return false;
        }
        newCa = true;
        m_notes << QStringLiteral("made a new test CA");
    }

    // The server certificate.
    Pkey serverKey = loadKey(readFile(serverKeyFile));
    Cert server = loadCert(readFile(serverCertFile));
    // X509_verify checks only the signature against the CA's key, so dates and host names need
    // their own tests.
    const bool serverOk = !newCa && serverKey && server && X509_check_private_key(server.get(), serverKey.get()) == 1
                          && X509_verify(server.get(), X509_get0_pubkey(ca.get())) == 1 && stillValid(server.get())
                          && certCoversHosts(server.get(), hosts);
    if (!serverOk) {
        serverKey.reset(EVP_RSA_gen(2048));
        if (!serverKey) {
            *error = QStringLiteral("RSA key generation failed");
            return false;
        }
        // The host names come from the alternative name list, built from the same hosts that
        // certCoversHosts() checks on the next run.
        server = makeCert(serverKey.get(), "localhost", kServerDays, ca.get(), caKey.get(),
                          {{NID_basic_constraints, "critical,CA:FALSE"},
                           {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                           {NID_ext_key_usage, "serverAuth"},
                           {NID_subject_key_identifier, "hash"},
                           {NID_authority_key_identifier, "keyid:always"},
                           {NID_subject_alt_name, sanText(hosts)}});
        if (!server || !writeFile(serverKeyFile, keyPem(serverKey.get()), true, error)
            || !writeFile(serverCertFile, certPem(server.get()), false, error)) {
            if (error->isEmpty())
                *error = QStringLiteral("cannot make the server certificate");
            return false;
        }
        m_notes << QStringLiteral("issued a new server certificate");
    }
    // Encoded from the objects in use, so the members are filled alike for loaded and newly made
    // material.
    m_caPem = certPem(ca.get());
    m_serverCertPem = certPem(server.get());
    m_serverKeyPem = keyPem(serverKey.get());

    // The field-encryption key pair; a pair that no longer round-trips is replaced.
    m_servicePublicPem = readFile(m_publicKeyFile);
    m_servicePrivatePem = readFile(privateKeyFile);
    bool pairOk = false;
    if (!m_servicePublicPem.isEmpty() && !m_servicePrivatePem.isEmpty()) {
        try {
            const QByteArray probe = "probe";
            // Encrypting with one half and decrypting with the other proves that the files belong
            // together, not merely that both exist. An exception from either step counts as a
            // failed pair.
            pairOk = Crypto::rsaDecrypt(m_servicePrivatePem, Crypto::rsaEncrypt(m_servicePublicPem, probe)) == probe;
        } catch (const std::exception &) {
            pairOk = false;
        }
    }
    if (!pairOk) {
        try {
            // Anything still encrypted for the old public key cannot be read with the new private
            // key.
            const Crypto::KeyPair pair = Crypto::generateKeyPair(2048);
            m_servicePublicPem = pair.publicPem;
            m_servicePrivatePem = pair.privatePem;
        } catch (const std::exception &e) {
            *error = QStringLiteral("RSA key generation failed: %1").arg(QString::fromUtf8(e.what()));
            return false;
        }
        // Private half first: if the second write fails, the old public key fails the probe next
        // time and the pair is made again.
        if (!writeFile(privateKeyFile, m_servicePrivatePem, true, error)
            || !writeFile(m_publicKeyFile, m_servicePublicPem, false, error))
            return false;
        m_notes << QStringLiteral("made a new service key pair");
    }
    return true;
}

} // namespace Service
