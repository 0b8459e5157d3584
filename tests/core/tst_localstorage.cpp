/*
 * Checks the key-value store behind LocalStorage from the outside: values go in through save and
 * remove, and come back through get or by parsing the JSON file at filePath(). resetForTest plays
 * the part of a program restart, after which session keys such as token are gone and persisted
 * ones such as locale must come back. QtTest calls init before every test function and data row,
 * so a case does not depend on what ran before it. Tests that inspect the file directly call flush
 * first or wait for the event loop to write it.
 */
#include "core/LocalStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <stdexcept>

namespace {

// A missing or unreadable file gives the same empty array as an empty one, so a caller that polls
// can simply try again.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncate keeps the tail of a longer earlier file from surviving behind shorter content.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestLocalStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sessionKeysDoNotSurviveRestart();
    void sessionKeysNeverReachTheFile();
    void sessionKeyHoldsAnyValue();
    void removeAbsentKey_data();
    void removeAbsentKey();
    void removeSurvivesRestart();
    void emptyLocaleRoundTrips();
    void nonTextPersistedValueThrows_data();
    void nonTextPersistedValueThrows();
    void damagedFileReadsEmpty_data();
    void damagedFileReadsEmpty();
    void pendingChangeIsWrittenByTheEventLoop();
};

void TestLocalStorage::initTestCase()
{
    // Has to come before a path is looked up, since it redirects the writable standard locations
    // to test folders.
    QStandardPaths::setTestModeEnabled(true);
}

void TestLocalStorage::init()
{
    // The keys are removed through the store, then the file is deleted, and the second reset drops
    // what memory still holds. removeAbsentKey relies on this, because it asserts that no file
    // exists at its end.
    LocalStorage::resetForTest();
    for (const QString &key : LocalStorage::keys())
        LocalStorage::remove(key);
    QFile::remove(LocalStorage::filePath());
    LocalStorage::resetForTest();
}

void TestLocalStorage::sessionKeysDoNotSurviveRestart()
{
    LocalStorage::save("token", QStringLiteral("bearer-abc"));
    LocalStorage::save("device_uuid", QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"));
    LocalStorage::save("locale", QStringLiteral("zh_CN"));
    QCOMPARE(LocalStorage::get("token").toString(), QStringLiteral("bearer-abc"));
    QCOMPARE(LocalStorage::get("locale").toString(), QStringLiteral("zh_CN"));

    // No flush comes before this, so the checks below also prove that a change still waiting to be
    // written outlives the restart.
    LocalStorage::resetForTest();

    QVERIFY(LocalStorage::get("token").isNull());
    QCOMPARE(LocalStorage::get("device_uuid").toString(), QStringLiteral("0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"));
    QCOMPARE(LocalStorage::get("locale").toString(), QStringLiteral("zh_CN"));
}

void TestLocalStorage::sessionKeysNeverReachTheFile()
{
    const QStringList secrets{"tok-secret", "info-secret", "pub-secret", "priv-secret"};
    // Secrets are assigned by position: the first four entries of keys() have to be session keys,
    // or the comparison with the file's object fails.
    for (int i = 0; i < secrets.size(); ++i)
        LocalStorage::save(LocalStorage::keys().at(i), secrets.at(i));
    LocalStorage::save("theme", QStringLiteral("white"));
    LocalStorage::flush();

    const QByteArray bytes = readFile(LocalStorage::filePath());
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    QVERIFY(doc.isObject());
    QCOMPARE(doc.object(), (QJsonObject{{"theme", "white"}}));
    for (const QString &secret : secrets)
        QVERIFY(!bytes.contains(secret.toUtf8()));
    // Other local users read neither the file nor its folder.
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                   | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                   | QFile::ExeOther;
    // The mask leaves the nine owner, group and other bits, because Qt also reports separate flags
    // for the current user.
    QCOMPARE(QFileInfo(LocalStorage::filePath()).permissions() & all, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(QFileInfo(LocalStorage::filePath()).path()).permissions() & all,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestLocalStorage::sessionKeyHoldsAnyValue()
{
    const QVariantMap info{{"token", "t"}, {"user", QVariantMap{{"username", "ann"}}}};
    LocalStorage::save("info", info);
    QCOMPARE(LocalStorage::get("info").toMap(), info);
}

void TestLocalStorage::removeAbsentKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("session") << "private_pem";
    QTest::newRow("persisted") << "tools_work_screen";
}

void TestLocalStorage::removeAbsentKey()
{
    QFETCH(QString, key);
    LocalStorage::remove(key);
    // Both calls meet an absent key, as init emptied the store; neither may leave a write pending
    // for the flush to carry out.
    LocalStorage::remove(key);
    QVERIFY(LocalStorage::get(key).isNull());
    LocalStorage::flush();
    // Nothing changed, so nothing was written.
    QVERIFY(!QFile::exists(LocalStorage::filePath()));
}

void TestLocalStorage::removeSurvivesRestart()
{
    LocalStorage::save("locale", QStringLiteral("en_US"));
    LocalStorage::save("theme", QStringLiteral("white"));
    // Puts locale into the file first, so the removal has to rewrite it; otherwise en_US would
    // return after the reset.
    LocalStorage::flush();
    LocalStorage::remove("locale");
    QVERIFY(LocalStorage::get("locale").isNull());

    LocalStorage::resetForTest();
    QVERIFY(LocalStorage::get("locale").isNull());
    QCOMPARE(LocalStorage::get("theme").toString(), QStringLiteral("white"));
}

void TestLocalStorage::emptyLocaleRoundTrips()
{
    LocalStorage::save("locale", QString(""));
    QVERIFY(!LocalStorage::get("locale").isNull());
    // QCOMPARE treats a null and an empty QString as equal, so it is the isNull checks that tell
    // stored empty text from an absent key.
    QCOMPARE(LocalStorage::get("locale").toString(), QString());

    LocalStorage::resetForTest();
    const QVariant v = LocalStorage::get("locale");
    QVERIFY(!v.isNull());
    QCOMPARE(v.typeId(), int(QMetaType::QString));
    QCOMPARE(v.toString(), QString());
}

void TestLocalStorage::nonTextPersistedValueThrows_data()
{
    QTest::addColumn<QVariant>("value");
    // QVariant could convert a number to text, so this row shows that the type itself decides.
    QTest::newRow("number") << QVariant(5);
    QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}});
    QTest::newRow("bytes") << QVariant(QByteArray("raw"));
    QTest::newRow("null") << QVariant();
}

void TestLocalStorage::nonTextPersistedValueThrows()
{
    QFETCH(QVariant, value);
    LocalStorage::save("theme", QStringLiteral("white"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, LocalStorage::save("theme", value));
    QCOMPARE(LocalStorage::get("theme").toString(), QStringLiteral("white"));
}

void TestLocalStorage::damagedFileReadsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut off") << QByteArray("{\"locale\": \"zh_");
    QTest::newRow("not an object") << QByteArray("[\"locale\", \"zh_CN\"]");
    QTest::newRow("empty") << QByteArray();
    // The explicit length is needed: without it the array would end at the leading zero byte and
    // repeat the empty row.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01", 4);
}

void TestLocalStorage::damagedFileReadsEmpty()
{
    QFETCH(QByteArray, content);
    const QString path = LocalStorage::filePath();
    writeFile(path, content);
    LocalStorage::resetForTest();

    QVERIFY(LocalStorage::get("locale").isNull());
    LocalStorage::flush();
    QCOMPARE(readFile(path), content); // left alone until something is saved

    LocalStorage::save("locale", QStringLiteral("en_US"));
    LocalStorage::flush();
    QCOMPARE(QJsonDocument::fromJson(readFile(path)).object(), (QJsonObject{{"locale", "en_US"}}));
    LocalStorage::resetForTest();
    QCOMPARE(LocalStorage::get("locale").toString(), QStringLiteral("en_US"));
}

void TestLocalStorage::pendingChangeIsWrittenByTheEventLoop()
{
    LocalStorage::save("theme", QStringLiteral("dark"));
    LocalStorage::save("theme", QStringLiteral("white"));
    const QString path = LocalStorage::filePath();
    // The polling macro runs the event loop between tries, which lets the scheduled write happen
    // without a flush.
    QTRY_VERIFY(QJsonDocument::fromJson(readFile(path)).object().value("theme") == QStringLiteral("white"));
}

QTEST_GUILESS_MAIN(TestLocalStorage)
#include "tst_localstorage.moc"
