#include "core/Global.h"
#include "core/Localization.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

class TestGlobal : public QObject
{
    Q_OBJECT

private slots:
    void isLogin_data();
    void isLogin();
    void settersNotifyOnlyOnChange_data();
    void settersNotifyOnlyOnChange();
    void singletonForQml();
    void senderEntryMadeSilently();
    void fileTypeName_data();
    void fileTypeName();
    void mimeTypeOfUnknownExtensionIsEmpty();
    void compressed_data();
    void compressed();
    void fileSizeName_data();
    void fileSizeName();
    void fileSize();
    void isUrl_data();
    void isUrl();
    void capitalizeFirst_data();
    void capitalizeFirst();
    void systemLanguage_data();
    void systemLanguage();
};

void TestGlobal::isLogin_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QVariantMap() << false;
    QTest::newRow("fields but no username") << QVariantMap{{"id", 7}, {"nickname", "Ann"}} << false;
    QTest::newRow("null username") << QVariantMap{{"username", QVariant()}} << false;
    QTest::newRow("username") << QVariantMap{{"id", 7}, {"username", "ann"}} << true;
}

void TestGlobal::isLogin()
{
    QFETCH(QVariantMap, info);
    QFETCH(bool, expected);
    Global *g = Global::instance();
    g->setUserInfo(info);
    QCOMPARE(g->isLogin(), expected);
    g->setUserInfo({});
    QVERIFY(!g->isLogin());
}

using Step = std::function<void(Global *, int)>; // int: which of two distinct values
Q_DECLARE_METATYPE(Step)

void TestGlobal::settersNotifyOnlyOnChange_data()
{
    QTest::addColumn<Step>("set");
    QTest::addColumn<QByteArray>("signal");

    QTest::newRow("userInfo") << Step([](Global *g, int v) {
        g->setUserInfo({{"username", v}});
    }) << QByteArray(SIGNAL(userInfoChanged()));
    QTest::newRow("contactList") << Step([](Global *g, int v) { g->setContactList({v}); })
                                 << QByteArray(SIGNAL(contactListChanged()));
    QTest::newRow("chatUserInfo") << Step([](Global *g, int v) {
        g->setChatUserInfo("9", {{"name", v}});
    }) << QByteArray(SIGNAL(chatUsersInfoChanged()));
    QTest::newRow("systemInfo") << Step([](Global *g, int v) {
        g->setSystemInfo({{"app_build", v}});
    }) << QByteArray(SIGNAL(systemInfoChanged()));
    QTest::newRow("searchUser") << Step([](Global *g, int v) {
        g->setSearchUser({{"id", v}});
    }) << QByteArray(SIGNAL(searchUserChanged()));
    QTest::newRow("appStatus") << Step([](Global *g, int v) {
        g->setAppStatus(v ? Global::Normal : Global::Receiving);
    }) << QByteArray(SIGNAL(appStatusChanged()));
    QTest::newRow("isForeground") << Step([](Global *g, int v) { g->setForeground(v == 1); })
                                  << QByteArray(SIGNAL(isForegroundChanged()));
}

void TestGlobal::settersNotifyOnlyOnChange()
{
    QFETCH(Step, set);
    QFETCH(QByteArray, signal);
    Global *g = Global::instance();
    set(g, 0);
    QSignalSpy spy(g, signal.constData());
    set(g, 1);
    QCOMPARE(spy.count(), 1);
    set(g, 1);
    QCOMPARE(spy.count(), 1);
    set(g, 0);
    QCOMPARE(spy.count(), 2);
}

void TestGlobal::singletonForQml()
{
    QJSEngine engine;
    Global *g = Global::create(nullptr, &engine);
    QCOMPARE(g, Global::instance());
    QCOMPARE(QJSEngine::objectOwnership(g), QJSEngine::CppOwnership);
    g->setChatUserInfo("5", {{"name", "Bo"}});
    QCOMPARE(g->chatUsersInfo().value("user_5").toMap().value("name").toString(), QStringLiteral("Bo"));
}

// A row makes its sender's entry while it is created: silently, and never over a record.
void TestGlobal::senderEntryMadeSilently()
{
    Global *g = Global::instance();
    QSignalSpy spy(g, &Global::chatUsersInfoChanged);
    g->ensureChatUserEntry("31");
    QVERIFY(g->chatUsersInfo().contains("user_31"));
    QVERIFY(g->chatUsersInfo().value("user_31").toMap().isEmpty());
    g->setChatUserInfo("32", {{"name", "Cy"}});
    g->ensureChatUserEntry("32");
    QCOMPARE(g->chatUsersInfo().value("user_32").toMap().value("name").toString(), QStringLiteral("Cy"));
    QCOMPARE(spy.count(), 1);
}

void TestGlobal::fileTypeName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-case pdf") << "Report.PDF"
                                    << "pdf";
    QTest::newRow("tar.gz") << "/tmp/src.tar.gz"
                            << "zip";
    QTest::newRow("mp4") << "clip.mp4"
                         << "video";
    QTest::newRow("no extension") << "README"
                                  << "unknown";
    QTest::newRow("dot only in folder") << "/data/v1.2/README"
                                        << "unknown";
    QTest::newRow("windows path") << "C:\\Users\\a.b\\photo.JPG"
                                  << "image";
    QTest::newRow("png") << "a.png"
                         << "image";
    QTest::newRow("mp3") << "song.mp3"
                         << "audio";
    QTest::newRow("doc") << "a.doc"
                         << "word";
    QTest::newRow("docx") << "a.docx"
                          << "word";
    QTest::newRow("xls") << "a.xls"
                         << "excel";
    QTest::newRow("xlsx") << "a.xlsx"
                          << "excel";
    QTest::newRow("macro workbook") << "a.xlsm"
                                    << "excel";
    QTest::newRow("ppt") << "a.ppt"
                         << "ppt";
    QTest::newRow("pptx") << "a.pptx"
                          << "ppt";
    QTest::newRow("7z") << "a.7z"
                        << "zip";
    QTest::newRow("plain text") << "notes.txt"
                                << "unknown";
}

void TestGlobal::fileTypeName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(Global::getFileTypeName(path), expected);
}

void TestGlobal::mimeTypeOfUnknownExtensionIsEmpty()
{
    QCOMPARE(Global::mimeType("file.qqqzzz"), QString());
    QCOMPARE(Global::mimeType("qqqzzz"), QString());
    QCOMPARE(Global::mimeType("a.png"), QStringLiteral("image/png"));
}

void TestGlobal::compressed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    for (const char *ext : {"zip", "tar", "gz", "rar", "7z", "tgz", "war", "jar", "ear", "par", "iso", "xz", "bz2"})
        QTest::newRow(ext) << QStringLiteral("f.") + QLatin1String(ext) << true;
    QTest::newRow("upper case") << "F.TGZ" << true;
    QTest::newRow("double extension") << "f.tar.bz2" << true;
    QTest::newRow("compressed only in the middle") << "f.gz.txt" << false;
    QTest::newRow("no dot") << "zip" << false;
    QTest::newRow("lookalike") << "f.zipx" << false;
}

void TestGlobal::compressed()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    QCOMPARE(Global::isCompressedFile(path), expected);
}

void TestGlobal::fileSizeName_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << "0B";
    QTest::newRow("negative") << qint64(-5) << "-5B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    QTest::newRow("1024") << qint64(1024) << "1.00KB";
    QTest::newRow("1536") << qint64(1536) << "1.50KB";
    QTest::newRow("rounds up to 1024KB") << qint64(1048575) << "1024.00KB";
    QTest::newRow("1MB") << qint64(1048576) << "1.00MB";
    QTest::newRow("2.25MB") << qint64(2359296) << "2.25MB";
    QTest::newRow("1GB") << qint64(1073741824) << "1.00GB";
    QTest::newRow("just below 2^40") << (qint64(1) << 40) - 1 << "1024.00GB";
    QTest::newRow("2^40") << (qint64(1) << 40) << "1099511627776B";
}

void TestGlobal::fileSizeName()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, expected);
    QCOMPARE(Global::getFileSizeName(bytes), expected);
}

void TestGlobal::fileSize()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("five.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    QCOMPARE(Global::getFileSize(path), qint64(5));
    QCOMPARE(Global::getFileSize(dir.filePath("missing.bin")), qint64(0));
    QCOMPARE(Global::getFileSize(dir.path()), qint64(0)); // a folder is not a file
}

void TestGlobal::isUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("https") << "https://a.com" << true;
    QTest::newRow("http") << "http://a.com" << true;
    QTest::newRow("upper case") << "HTTPS://A.COM" << true;
    QTest::newRow("mixed case") << "Http://a.com" << true;
    QTest::newRow("ftp") << "ftp://a.com" << false;
    QTest::newRow("host alone") << "www.a.com" << false;
    QTest::newRow("no slashes") << "https:a.com" << false;
    QTest::newRow("leading space") << " https://a.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestGlobal::isUrl()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(Global::isUrl(text), expected);
}

void TestGlobal::capitalizeFirst_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("word") << "hello World"
                          << "Hello World";
    QTest::newRow("rest keeps case") << "mIXed"
                                     << "MIXed";
    QTest::newRow("already capital") << "Zed"
                                     << "Zed";
    QTest::newRow("one letter") << "x"
                                << "X";
    QTest::newRow("digit first") << "1abc"
                                 << "1abc";
    QTest::newRow("non-latin") << QStringLiteral("élan") << QStringLiteral("Élan");
    QTest::newRow("outside the BMP") << QStringLiteral("\U00010428x") << QStringLiteral("\U00010400x");
}

void TestGlobal::capitalizeFirst()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Global::capitalizeFirst(text), expected);
}

void TestGlobal::systemLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chinese") << "zh_CN"
                             << "zh";
    QTest::newRow("english") << "en_US"
                             << "en";
}

void TestGlobal::systemLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    I18n::instance()->setRequestedLocale(locale);
    QCOMPARE(I18n::instance()->locale(), locale);
    QCOMPARE(Global::getSystemLanguage(), expected);
}

QTEST_GUILESS_MAIN(TestGlobal)
#include "tst_global.moc"
