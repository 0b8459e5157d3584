#include "core/Config.h"
#include "crypto/Envelope.h"
#include "core/LocalStorage.h"
#include "core/VymEncrypt.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <stdexcept>

using Operation = std::function<void()>;
Q_DECLARE_METATYPE(Operation)

namespace {

QString fixturePath(const QString &name)
{
    const QByteArray source = qgetenv("KAVREL_SOURCE_DIR");
    const QString dir = source.isEmpty()
                            ? QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + QStringLiteral("/data/crypto/")
                            : QString::fromLocal8Bit(source) + QStringLiteral("/tests/core/data/crypto/");
    return dir + name;
}

QByteArray fixture(const QString &name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

QByteArray withLineEnding(QByteArray pem, const QByteArray &ending)
{
    return pem.replace("\n", ending);
}

bool alphanumeric(const QString &s)
{
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')))
            return false;
    }
    return true;
}

// Runs f and answers the kind of CryptoError it threw, or -1 when it did not throw one.
int errorKind(const Operation &f)
{
    try {
        f();
    } catch (const CryptoError &e) {
        return e.kind();
    }
    return -1;
}

} // namespace

class TestEncrypt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rsaRoundTrip_data();
    void rsaRoundTrip();
    void rsaKnownAnswer_data();
    void rsaKnownAnswer();
    void rsaErrors_data();
    void rsaErrors();
    void reusedDecryptorsKeepToTheirKeys();

    void aesKnownAnswer();
    void aesRoundTrip_data();
    void aesRoundTrip();
    void aesDecodeErrors_data();
    void aesDecodeErrors();

    void base64Strict_data();
    void base64Strict();

    void randomStrings();

    void serviceKey();
    void userKeysFollowTheSession();

    void envelopeRoundTrip();
    void envelopeErrors();

    void generatedKeyPair();
};

void TestEncrypt::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestEncrypt::init()
{
    VymEncrypt::resetForTest();
}

void TestEncrypt::rsaRoundTrip_data()
{
    QTest::addColumn<QByteArray>("publicPem");
    QTest::addColumn<QByteArray>("privatePem");

    const QList<std::pair<const char *, const char *>> endings = {{"LF", "\n"}, {"CRLF", "\r\n"}, {"CR", "\r"}};
    for (const char *pub : {"public_spki.pem", "public_pkcs1.pem"}) {
        for (const char *priv : {"private_pkcs1.pem", "private_pkcs8.pem"}) {
            for (const auto &[name, ending] : endings) {
                QTest::addRow("%s %s %s", pub, priv, name)
                    << withLineEnding(fixture(pub), ending) << withLineEnding(fixture(priv), ending);
            }
        }
    }
}

void TestEncrypt::rsaRoundTrip()
{
    QFETCH(QByteArray, publicPem);
    QFETCH(QByteArray, privatePem);

    const QByteArray plain = QStringLiteral("pässwörd 密码 %1").arg(VymEncrypt::generateRandomString(32)).toUtf8();
    const QByteArray cipher = Crypto::rsaEncrypt(publicPem, plain);
    QCOMPARE(cipher.size(), 256);
    QCOMPARE(Crypto::rsaDecrypt(privatePem, cipher), plain);
    // PKCS#1 v1.5 type 2 padding is random: the same text never gives the same block.
    QVERIFY(Crypto::rsaEncrypt(publicPem, plain) != cipher);
}

void TestEncrypt::rsaKnownAnswer_data()
{
    QTest::addColumn<QString>("privateFile");
    QTest::newRow("PKCS#1") << QStringLiteral("private_pkcs1.pem");
    QTest::newRow("PKCS#8") << QStringLiteral("private_pkcs8.pem");
}

void TestEncrypt::rsaKnownAnswer()
{
    // Made by the openssl command line (pkeyutl, rsa_padding_mode:pkcs1).
    QFETCH(QString, privateFile);
    const QByteArray expected = fixture("rsa_plain.txt");
    const QString cipherBase64 = QString::fromLatin1(fixture("rsa_cipher.b64").trimmed());

    QCOMPARE(Crypto::rsaDecrypt(fixture(privateFile), Crypto::fromBase64Strict(cipherBase64)), expected);

    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(fixture(privateFile)));
    QCOMPARE(VymEncrypt::privateDecode(cipherBase64), QString::fromUtf8(expected));
    LocalStorage::remove(QStringLiteral("private_pem"));
}

void TestEncrypt::rsaErrors_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<int>("kind");

    const QByteArray pub = fixture("public_spki.pem");
    const QByteArray priv = fixture("private_pkcs1.pem");
    const QByteArray knownCipher = QByteArray::fromBase64(fixture("rsa_cipher.b64"));
    QByteArray truncated = pub;
    truncated.remove(60, 40);
    QByteArray wrongMarker = pub;
    wrongMarker.replace("PUBLIC KEY", "CERTIFICATE");

    QTest::newRow("245 bytes fit a 2048-bit block")
        << Operation([=] { Crypto::rsaEncrypt(pub, QByteArray(245, 'x')); }) << -1;
    QTest::newRow("246 bytes do not") << Operation([=] { Crypto::rsaEncrypt(pub, QByteArray(246, 'x')); })
                                      << int(CryptoError::Argument);
    QTest::newRow("empty key") << Operation([=] { Crypto::rsaEncrypt(QByteArray(), "a"); }) << int(CryptoError::Format);
    QTest::newRow("not PEM") << Operation([=] { Crypto::rsaEncrypt("hello", "a"); }) << int(CryptoError::Format);
    QTest::newRow("damaged body") << Operation([=] { Crypto::rsaEncrypt(truncated, "a"); }) << int(CryptoError::Format);
    QTest::newRow("other PEM marker") << Operation([=] { Crypto::rsaEncrypt(wrongMarker, "a"); })
                                      << int(CryptoError::Format);
    QTest::newRow("private key to encrypt")
        << Operation([=] { Crypto::rsaEncrypt(priv, "a"); }) << int(CryptoError::Format);
    QTest::newRow("public key to decrypt")
        << Operation([=] { Crypto::rsaDecrypt(pub, knownCipher); }) << int(CryptoError::Format);
    QTest::newRow("wrong private key") << Operation([=] {
        Crypto::rsaDecrypt(fixture("other_private_pkcs1.pem"), knownCipher);
    }) << int(CryptoError::Decode);
    QTest::newRow("block of the wrong length")
        << Operation([=] { Crypto::rsaDecrypt(priv, knownCipher.left(255)); }) << int(CryptoError::Decode);
    QTest::newRow("damaged block") << Operation([=] {
        QByteArray c = knownCipher;
        c[100] = char(c[100] ^ 0x01);
        Crypto::rsaDecrypt(priv, c);
    }) << int(CryptoError::Decode);
}

void TestEncrypt::rsaErrors()
{
    QFETCH(Operation, operation);
    QFETCH(int, kind);
    QCOMPARE(errorKind(operation), kind);
}

// Decryption contexts are kept between calls: each must stay with its own key, one that
// failed must not poison the next call, and threads must not share one.
void TestEncrypt::reusedDecryptorsKeepToTheirKeys()
{
    const QByteArray pubA = fixture("public_spki.pem");
    const QByteArray privA = fixture("private_pkcs1.pem");
    const Crypto::KeyPair b = Crypto::generateKeyPair(2048);
    const QByteArray toA = Crypto::rsaEncrypt(pubA, "for a");
    const QByteArray toB = Crypto::rsaEncrypt(b.publicPem, "for b");
    QByteArray damaged = toA;
    damaged[100] = char(damaged[100] ^ 0x01);

    for (int round = 0; round < 3; ++round) {
        QCOMPARE(Crypto::rsaDecrypt(privA, toA), QByteArray("for a"));
        QCOMPARE(Crypto::rsaDecrypt(b.privatePem, toB), QByteArray("for b"));
        QCOMPARE(errorKind([&] { Crypto::rsaDecrypt(b.privatePem, toA); }), int(CryptoError::Decode));
        QCOMPARE(errorKind([&] { Crypto::rsaDecrypt(privA, damaged); }), int(CryptoError::Decode));
        QCOMPARE(Crypto::rsaDecrypt(privA, toA), QByteArray("for a"));
        if (round == 1)
            Crypto::clearParsedKeys();
    }

    // Threads of the test's own, ended here: the crypto library frees a thread's state
    // as the thread ends, which the global pool's threads do only after it shut down.
    QThreadPool pool;
    QList<QFuture<int>> runs;
    for (int t = 0; t < 4; ++t)
        runs << QtConcurrent::run(&pool, [&, t] {
            int right = 0;
            for (int i = 0; i < 20; ++i) {
                const bool useA = (i + t) % 2 == 0;
                right += Crypto::rsaDecrypt(useA ? privA : b.privatePem, useA ? toA : toB)
                         == (useA ? QByteArray("for a") : QByteArray("for b"));
            }
            return right;
        });
    for (QFuture<int> &run : runs)
        QCOMPARE(run.result(), 20);
}

void TestEncrypt::aesKnownAnswer()
{
    // Made by `openssl enc -aes-256-cbc -K <hex of key text> -iv <hex of iv text>`.
    const QByteArray key = fixture("aes_key.txt");
    const QByteArray iv = fixture("aes_iv.txt");
    const QByteArray plain = fixture("aes_plain.txt");
    const QByteArray cipherBase64 = fixture("aes_cipher.b64").trimmed();

    QCOMPARE(VymEncrypt::aesDecode(QString::fromLatin1(cipherBase64), QString::fromLatin1(iv),
                                   QString::fromLatin1(key)),
             QString::fromUtf8(plain));
    QCOMPARE(Crypto::aesEncrypt(key, iv, plain).toBase64(), cipherBase64);
}

void TestEncrypt::aesRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cipherBytes");
    QTest::newRow("empty: one padding block") << QString() << 16;
    QTest::newRow("15 bytes") << QStringLiteral("123456789012345") << 16;
    QTest::newRow("16 bytes: a full padding block more") << QStringLiteral("1234567890123456") << 32;
    QTest::newRow("non-ASCII") << QStringLiteral("你好，世界 — ünïcödé 👋🏽") << 48;
    QTest::newRow("frame JSON") << QStringLiteral(R"({"flag":"chat","data":{"type":"text","data":"hi"}})") << 64;
}

void TestEncrypt::aesRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, cipherBytes);

    const AesSealed sealed = VymEncrypt::aesEncode(text);
    const QString key = sealed.key;
    const QString iv = sealed.iv;
    QCOMPARE(key.size(), 32);
    QCOMPARE(iv.size(), 16);
    QVERIFY(alphanumeric(key));
    QVERIFY(alphanumeric(iv));
    QCOMPARE(Crypto::fromBase64Strict(sealed.encrypted).size(), cipherBytes);
    QCOMPARE(VymEncrypt::aesDecode(sealed.encrypted, iv, key), text);

    const AesSealed again = VymEncrypt::aesEncode(text);
    QVERIFY(again.key != sealed.key);
    QVERIFY(again.iv != sealed.iv);
}

void TestEncrypt::aesDecodeErrors_data()
{
    QTest::addColumn<QString>("encrypted");
    QTest::addColumn<QString>("iv");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");

    const QString cipher = QString::fromLatin1(fixture("aes_cipher.b64").trimmed());
    const QString key = QString::fromLatin1(fixture("aes_key.txt"));
    const QString iv = QString::fromLatin1(fixture("aes_iv.txt"));
    QString wrongKey = key;
    wrongKey[0] = QLatin1Char(key[0] == QLatin1Char('A') ? 'B' : 'A');
    const QByteArray raw = QByteArray::fromBase64(cipher.toLatin1());

    QTest::newRow("wrong key: bad padding") << cipher << iv << wrongKey << int(CryptoError::Decode);
    QTest::newRow("not Base64") << QStringLiteral("%%%%") << iv << key << int(CryptoError::Decode);
    QTest::newRow("Base64 without padding") << cipher.chopped(1) << iv << key << int(CryptoError::Decode);
    QTest::newRow("not whole blocks") << QString::fromLatin1(raw.left(raw.size() - 1).toBase64()) << iv << key
                                      << int(CryptoError::Decode);
    QTest::newRow("empty") << QString() << iv << key << int(CryptoError::Decode);
    QTest::newRow("short key") << cipher << iv << key.left(31) << int(CryptoError::Argument);
    QTest::newRow("non-ASCII key of 32 characters")
        << cipher << iv << (key.left(31) + QChar(0xe9)) << int(CryptoError::Argument);
}

void TestEncrypt::aesDecodeErrors()
{
    QFETCH(QString, encrypted);
    QFETCH(QString, iv);
    QFETCH(QString, key);
    QFETCH(int, kind);
    QCOMPARE(errorKind([&] { VymEncrypt::aesDecode(encrypted, iv, key); }), kind);
}

void TestEncrypt::base64Strict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("decoded");

    QTest::newRow("empty") << QString() << true << QByteArray();
    QTest::newRow("no padding needed") << QStringLiteral("QUJD") << true << QByteArray("ABC");
    QTest::newRow("one pad") << QStringLiteral("QUI=") << true << QByteArray("AB");
    QTest::newRow("two pads") << QStringLiteral("QQ==") << true << QByteArray("A");
    QTest::newRow("missing padding") << QStringLiteral("QQ") << false << QByteArray();
    QTest::newRow("short padding") << QStringLiteral("QQ=") << false << QByteArray();
    QTest::newRow("extra padding") << QStringLiteral("QQ===") << false << QByteArray();
    QTest::newRow("padding inside") << QStringLiteral("QQ==QUJD") << false << QByteArray();
    QTest::newRow("stray low bits") << QStringLiteral("QR==") << false << QByteArray();
    QTest::newRow("line break") << QStringLiteral("QUJD\nQUJD") << false << QByteArray();
    QTest::newRow("URL alphabet") << QStringLiteral("-_-_") << false << QByteArray();
    QTest::newRow("non-ASCII") << QStringLiteral("QUJ\u00c4") << false << QByteArray();
}

void TestEncrypt::base64Strict()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, decoded);
    if (valid)
        QCOMPARE(Crypto::fromBase64Strict(text), decoded);
    else
        QCOMPARE(errorKind([&] { Crypto::fromBase64Strict(text); }), int(CryptoError::Decode));
}

void TestEncrypt::randomStrings()
{
    QCOMPARE(VymEncrypt::generateRandomString(0), QString());
    QCOMPARE(VymEncrypt::generateRandomString(-3), QString());
    QCOMPARE(VymEncrypt::generateRandomString(1).size(), 1);

    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString s = VymEncrypt::generateRandomString(32);
        QCOMPARE(s.size(), 32);
        QVERIFY2(alphanumeric(s), qPrintable(s));
        seen.insert(s);
    }
    QCOMPARE(seen.size(), 200);

    // Every character equally likely: 620,000 draws give 10,000 per character with a
    // standard deviation near 100. A bound of ±10% never trips by chance but catches a
    // plain modulo bias (+21% for 8 characters) or a missing class of characters.
    const QString many = VymEncrypt::generateRandomString(620000);
    QCOMPARE(many.size(), 620000);
    QHash<QChar, int> counts;
    for (const QChar c : many)
        ++counts[c];
    QCOMPARE(counts.size(), 62);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() > 9000 && it.value() < 11000,
                 qPrintable(QStringLiteral("%1 drawn %2 times").arg(it.key()).arg(it.value())));
}

void TestEncrypt::serviceKey()
{
    const QByteArray priv = fixture("private_pkcs8.pem");

    qputenv("KAVREL_PUBLIC_KEY", QFile::encodeName(fixturePath("absent.pem")));
    Config::reload();
    QCOMPARE(errorKind([] { VymEncrypt::encode("secret"); }), int(CryptoError::Format));

    // A failed read keeps nothing: once the file is there, the next call finds it.
    qputenv("KAVREL_PUBLIC_KEY", QFile::encodeName(fixturePath("public_pkcs1.pem")));
    Config::reload();
    const QString cipher = VymEncrypt::encode(QStringLiteral("sëcret"));
    QCOMPARE(QString::fromUtf8(Crypto::rsaDecrypt(priv, Crypto::fromBase64Strict(cipher))), QStringLiteral("sëcret"));
    QCOMPARE(errorKind([] { VymEncrypt::encode(QString(246, QLatin1Char('x'))); }), int(CryptoError::Argument));

    qunsetenv("KAVREL_PUBLIC_KEY");
    Config::reload();
}

void TestEncrypt::userKeysFollowTheSession()
{
    const auto text = [](const char *name) { return QString::fromLatin1(fixture(name)); };
    const QString first = QStringLiteral("first user");

    // Nothing stored: fails, and keeps nothing for later.
    QCOMPARE(errorKind([] { VymEncrypt::privateEncode("x"); }), int(CryptoError::Format));

    LocalStorage::save(QStringLiteral("public_pem"), text("public_spki.pem"));
    LocalStorage::save(QStringLiteral("private_pem"), text("private_pkcs8.pem"));
    const QString cipher = VymEncrypt::privateEncode(first);
    QCOMPARE(VymEncrypt::privateDecode(cipher), first);
    QCOMPARE(errorKind([] { VymEncrypt::privateDecode(QStringLiteral("not base64!")); }), int(CryptoError::Decode));

    VymEncrypt::clearUserPem();
    QVERIFY(LocalStorage::get(QStringLiteral("public_pem")).isNull());
    QVERIFY(LocalStorage::get(QStringLiteral("private_pem")).isNull());
    QCOMPARE(errorKind([&] { VymEncrypt::privateDecode(cipher); }), int(CryptoError::Format));

    // Another user signs in: their pair is used, never the previous one.
    const Crypto::KeyPair second = Crypto::generateKeyPair(2048);
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(second.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(second.privatePem));
    const QString secondCipher = VymEncrypt::privateEncode(QStringLiteral("second user"));
    QCOMPARE(QString::fromUtf8(Crypto::rsaDecrypt(second.privatePem, Crypto::fromBase64Strict(secondCipher))),
             QStringLiteral("second user"));
    QCOMPARE(VymEncrypt::privateDecode(secondCipher), QStringLiteral("second user"));
    VymEncrypt::clearUserPem();
}

void TestEncrypt::envelopeRoundTrip()
{
    const QByteArray pub = fixture("public_pkcs1.pem");
    const QByteArray priv = fixture("private_pkcs1.pem");
    const QByteArray inner =
        QStringLiteral(R"({"flag":"chat","data":{"data":"你好 👋"},"time":"2024-05-01 12:00:00"})").toUtf8();

    const QJsonObject envelope = Envelope::seal(inner, pub, {{"token", "t0k"}, {"lang", "zh"}});
    QCOMPARE(envelope.value("token").toString(), QStringLiteral("t0k"));
    QCOMPARE(envelope.value("lang").toString(), QStringLiteral("zh"));
    QCOMPARE(Envelope::open(envelope, priv), inner);

    // The fields are what the other side expects: RSA-sealed key and IV texts.
    const QByteArray key = Crypto::rsaDecrypt(priv, Crypto::fromBase64Strict(envelope.value("key").toString()));
    const QByteArray iv = Crypto::rsaDecrypt(priv, Crypto::fromBase64Strict(envelope.value("iv").toString()));
    QCOMPARE(key.size(), 32);
    QCOMPARE(iv.size(), 16);
    QVERIFY(alphanumeric(QString::fromLatin1(key)) && alphanumeric(QString::fromLatin1(iv)));
    QCOMPARE(VymEncrypt::aesDecode(envelope.value("encrypted").toString(), QString::fromLatin1(iv),
                                   QString::fromLatin1(key))
                 .toUtf8(),
             inner);

    const QJsonObject other = Envelope::seal(inner, pub);
    QVERIFY(other.value("encrypted") != envelope.value("encrypted"));
}

void TestEncrypt::envelopeErrors()
{
    const QByteArray pub = fixture("public_spki.pem");
    const QByteArray priv = fixture("private_pkcs8.pem");
    const QJsonObject good = Envelope::seal("{}", pub);

    const auto notAnEnvelope = [&](const QJsonObject &e) {
        try {
            Envelope::open(e, priv);
        } catch (const std::invalid_argument &) {
            return true;
        }
        return false;
    };
    QJsonObject e = good;
    e.remove("key");
    QVERIFY(notAnEnvelope(e));
    e = good;
    e["iv"] = QString();
    QVERIFY(notAnEnvelope(e));
    e = good;
    e["encrypted"] = 42;
    QVERIFY(notAnEnvelope(e));
    e = good;
    e["key"] = QString::fromLatin1(Crypto::rsaEncrypt(pub, QByteArray()).toBase64());
    QVERIFY(notAnEnvelope(e));

    QCOMPARE(errorKind([&] { Envelope::open(good, fixture("other_private_pkcs1.pem")); }), int(CryptoError::Decode));
    e = good;
    // Fifteen bytes: never a whole cipher block, so it fails on every key (a block of zeros
    // decrypts to valid padding for about one random key in 256).
    e["encrypted"] = QStringLiteral("AAAAAAAAAAAAAAAAAAAA");
    QCOMPARE(errorKind([&] { Envelope::open(e, priv); }), int(CryptoError::Decode));
    e = good;
    e["iv"] = QStringLiteral("not*base64");
    QCOMPARE(errorKind([&] { Envelope::open(e, priv); }), int(CryptoError::Decode));
}

void TestEncrypt::generatedKeyPair()
{
    const Crypto::KeyPair pair = Crypto::generateKeyPair(2048);
    QVERIFY(pair.publicPem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
    QVERIFY(pair.privatePem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    const QByteArray cipher = Crypto::rsaEncrypt(pair.publicPem, "hello");
    QCOMPARE(cipher.size(), 256);
    QCOMPARE(Crypto::rsaDecrypt(pair.privatePem, cipher), QByteArray("hello"));
    QVERIFY(Crypto::generateKeyPair(2048).privatePem != pair.privatePem);
    QCOMPARE(errorKind([] { Crypto::generateKeyPair(512); }), int(CryptoError::Argument));
}

QTEST_GUILESS_MAIN(TestEncrypt)
#include "tst_encrypt.moc"
