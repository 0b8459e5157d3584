/*
 * Checks the shared Global object, the records it holds and its file, text and language helpers.
 * Qt Test runs the private slots; where a slot has a partner ending in _data, that one fills a
 * table and the test body then runs once per row. The stateful tests work on the one object from
 * Global::instance(), so what a test stores is still there for the next. They therefore use their
 * own user ids, set a known start value, and attach a signal spy only when earlier changes can no
 * longer count.
 */
#include "core/Global.h"
#include "core/Localization.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// Qt Test finds tests through the meta-object, so a new test must be declared here as a private
// slot. A table is matched to its test by name alone: a slot named x_data serves the slot x, and
// renaming only one of them breaks the pair.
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
    void chatUserChangeNamesTheUser();
    void sessionEndForgetsCachedUsers();
    void qmlBindingFollowsUserName();
    void userRecordConversion_data();
    void userRecordConversion();
    void chatUserMap();
    void profileConversion_data();
    void profileConversion();
    void qmlShowsOwnProfile();
    void systemInfoConversion();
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
    // Signed in means that the record carries a username. Other fields do not count, and a null
    // value counts as absent.
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QVariantMap() << false;
    QTest::newRow("fields but no username") << QVariantMap{{"id", 7}, {"nickname", "Ann"}} << false;
    QTest::newRow("null username") << QVariantMap{{"username", QVariant()}} << false;
    QTest::newRow("username") << QVariantMap{{"id", 7}, {"username", "ann"}} << true;
    // Present, though empty: the record of a signed-in user all the same.
    QTest::newRow("empty username") << QVariantMap{{"username", ""}} << true;
}

void TestGlobal::isLogin()
{
    QFETCH(QVariantMap, info);
    QFETCH(bool, expected);
    Global *g = Global::instance();
    g->setUserInfo(UserInfo::fromJson(info));
    QCOMPARE(g->isLogin(), expected);
    // An empty record must sign the user out again. It also leaves the shared object signed out
    // for the next row.
    g->setUserInfo(UserInfo());
    QVERIFY(!g->isLogin());
}

using Step = std::function<void(Global *, int)>; // int: which of two distinct values
// Test tables keep their cells as QVariant, so the function type has to be known to the meta-type
// system before it can be a column.
Q_DECLARE_METATYPE(Step)

void TestGlobal::settersNotifyOnlyOnChange_data()
{
    // Each row pairs a setter call with the signal it must raise. The lambda turns 0 and 1 into
    // two unequal values, so the test body can switch between them without knowing the type.
    QTest::addColumn<Step>("set");
    QTest::addColumn<QByteArray>("signal");

    QTest::newRow("userInfo") << Step([](Global *g, int v) {
        g->setUserInfo(UserInfo::fromJson({{"username", v}}));
    }) << QByteArray(SIGNAL(userInfoChanged()));
    QTest::newRow("chatUser") << Step([](Global *g, int v) {
        // The id stays "9" for both values, so the second call changes an existing entry instead
        // of adding another one.
        g->setChatUser("9", {.name = QString::number(v)});
    }) << QByteArray(SIGNAL(chatUserChanged(QString)));
    QTest::newRow("systemInfo") << Step([](Global *g, int v) {
        g->setSystemInfo({.appBuild = QString::number(v)});
    }) << QByteArray(SIGNAL(systemInfoChanged()));
    QTest::newRow("searchUser") << Step([](Global *g, int v) {
        g->setSearchUser(Profile::fromJson({{"id", v}}));
    }) << QByteArray(SIGNAL(searchUserChanged()));
    QTest::newRow("appStatus") << Step([](Global *g, int v) {
        // The number only selects one of two states: 0 gives Receiving and 1 gives Normal.
        g->setAppStatus(v ? Global::Normal : Global::Receiving);
    }) << QByteArray(SIGNAL(appStatusChanged()));
    QTest::newRow("isForeground") << Step([](Global *g, int v) { g->setForeground(v == 1); })
                                  << QByteArray(SIGNAL(isForegroundChanged()));
}

// The calls run 0, 1, 1, 0 with the spy attached after the first, so the expected counts are 1, 1
// and 2. Value 0 remains stored in the shared object afterwards.
void TestGlobal::settersNotifyOnlyOnChange()
{
    QFETCH(Step, set);
    QFETCH(QByteArray, signal);
    Global *g = Global::instance();
    set(g, 0);
    // The shared object may hold any value from an earlier test, so value 0 is set before the spy
    // exists. Otherwise it would be unclear whether that first call should notify. The signal
    // comes as SIGNAL() text because its signature differs from row to row.
    QSignalSpy spy(g, signal.constData());
    set(g, 1);
    QCOMPARE(spy.count(), 1);
    set(g, 1);
    // Setting an equal value must stay silent, so the count does not move.
    QCOMPARE(spy.count(), 1);
    set(g, 0);
    // Going back to the first value is a change again. A setter that compared with anything but
    // the current value would fail here.
    QCOMPARE(spy.count(), 2);
}

void TestGlobal::singletonForQml()
{
    QJSEngine engine;
    // QML asks for the singleton through create(), which has to hand out the same object that C++
    // code gets from instance().
    Global *g = Global::create(nullptr, &engine);
    QCOMPARE(g, Global::instance());
    // With JavaScript ownership the engine could delete the object, and later users of instance()
    // would be left with a dangling pointer. The engine here is a local that ends with this test,
    // while the singleton lives on.
    QCOMPARE(QJSEngine::objectOwnership(g), QJSEngine::CppOwnership);
    g->setChatUser("5", {.name = "Bo"});
    QCOMPARE(g->chatUser("5").name, QStringLiteral("Bo"));
}

// A row makes its sender's entry while it is created: silently, and never over a record.
void TestGlobal::senderEntryMadeSilently()
{
    Global *g = Global::instance();
    // The spy covers the whole test, so the single signal counted at the end must come from the
    // setChatUser call for "32". Neither ensureChatUserEntry call may add one.
    QSignalSpy spy(g, &Global::chatUserChanged);
    g->ensureChatUserEntry("31");
    QVERIFY(g->hasChatUser("31"));
    // An entry can exist and still be empty, so hasChatUser and isEmpty answer different
    // questions.
    QVERIFY(g->chatUser("31").isEmpty());
    g->setChatUser("32", {.name = "Cy"});
    // The entry for "32" already holds a name, so this call must leave it as it is.
    g->ensureChatUserEntry("32");
    QCOMPARE(g->chatUser("32").name, QStringLiteral("Cy"));
    QCOMPARE(spy.count(), 1);
}

// A change of one cached user is told for that user alone.
void TestGlobal::chatUserChangeNamesTheUser()
{
    Global *g = Global::instance();
    g->setChatUser("41", {.name = "Di"});
    g->setChatUser("42", {.name = "Ed"});
    // Attached after both users are stored, so that only the rename of "42" is counted.
    QSignalSpy spy(g, &Global::chatUserChanged);
    g->setChatUser("42", {.name = "Eddie"});
    QCOMPARE(spy.count(), 1);
    // The signal's first argument is the id of the changed user, which lets a view ignore changes
    // to others.
    QCOMPARE(spy.first().first().toString(), QStringLiteral("42"));
    QCOMPARE(g->chatUser("41").name, QStringLiteral("Di"));
}

// The end of a session forgets every cached user, and each one's views hear of it, so
// no name of the last session stays on screen.
void TestGlobal::sessionEndForgetsCachedUsers()
{
    Global *g = Global::instance();
    g->setChatUser("51", {.name = "Fay"});
    // This user has only an empty entry, with no record. It must be dropped and reported just like
    // the filled one.
    g->ensureChatUserEntry("52");
    g->setSearchUser(Profile::fromJson({{"id", "53"}}));
    QSignalSpy spy(g, &Global::chatUserChanged);
    // One call has to clear both the cached users and the search result.
    g->clearSessionData();
    QVERIFY(!g->hasChatUser("51"));
    QVERIFY(!g->hasChatUser("52"));
    QVERIFY(g->chatUser("51").isEmpty());
    QVERIFY(g->searchUser().isEmpty());
    // Users cached by earlier tests may be reported as well, and the order is not fixed. The ids
    // are therefore collected and searched, not compared as a list.
    QStringList told;
    for (const QList<QVariant> &args : spy)
        told << args.first().toString();
    QVERIFY(told.contains("51"));
    QVERIFY(told.contains("52"));
}

// A QML binding on the signed-in user's name follows each new record.
void TestGlobal::qmlBindingFollowsUserName()
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("Global"), Global::instance());
    QQmlComponent component(&engine);
    // The three bindings read the record in different ways: a plain text, a flag derived from
    // whether a field is present, and a map made by a method call. The homepage flag and the map
    // do not simply mirror a stored text.
    component.setData("import QtQml\nQtObject {\n"
                      "    property string name: Global.userInfo.name\n"
                      "    property bool homepage: Global.userInfo.has_homepage\n"
                      "    property var route: Global.userInfo.toMap()\n"
                      "}\n",
                      QUrl());
    Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}, {"name", "Ann"}, {"id", "7"}}));
    // Declared after the engine and the component, so the object is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    // A mistake in the QML text gives a null object, so the component's error text is shown as the
    // reason for the failure.
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("name").toString(), QStringLiteral("Ann"));
    QCOMPARE(object->property("homepage").toBool(), false);
    QCOMPARE(object->property("route").toMap().value("id").toString(), QStringLiteral("7"));
    Global::instance()->setUserInfo(
        UserInfo::fromJson({{"username", "ann"}, {"name", "Annie"}, {"id", "7"}, {"homepage", ""}}));
    QCOMPARE(object->property("name").toString(), QStringLiteral("Annie"));
    // The homepage is an empty text, yet the flag turns true: a present but empty field differs
    // from an absent one.
    QCOMPARE(object->property("homepage").toBool(), true);
    // Signing out must reach the binding too, and the name then reads as empty.
    Global::instance()->setUserInfo(UserInfo());
    QCOMPARE(object->property("name").toString(), QString());
}

// The service's record in and out: ids as text, absent and empty kept apart, the
// fields that are not set left out.
void TestGlobal::userRecordConversion_data()
{
    // The first column is the record as received, the second the map expected back after
    // conversion.
    QTest::addColumn<QVariantMap>("json");
    QTest::addColumn<QVariantMap>("map");
    QTest::newRow("empty") << QVariantMap() << QVariantMap();
    // JSON numbers arrive as doubles, so 42.0 must become the text "42" with no decimal part.
    QTest::newRow("numeric id") << QVariantMap{{"id", 42.0}, {"username", "ann"}}
                                << QVariantMap{{"id", "42"}, {"username", "ann"}};
    // When both ids are present "user_id" wins, so 9 is kept and 3 dropped. The result is written
    // under "id" alone.
    QTest::newRow("user_id first") << QVariantMap{{"id", 3}, {"user_id", "9"}, {"name", "Bo"}}
                                   << QVariantMap{{"id", "9"}, {"name", "Bo"}};
    // The fields differ in how they treat an empty text: homepage keeps it, while an empty name is
    // left out like the null bio.
    QTest::newRow("empty and null texts")
        << QVariantMap{{"homepage", ""}, {"bio", QVariant()}, {"name", ""}} << QVariantMap{{"homepage", ""}};
    // The amount is read from text, "12.5" becoming the number 12.5. The value "x" cannot be read
    // for "frozen", so that key is left out.
    QTest::newRow("flags and amounts")
        << QVariantMap{{"password", true}, {"money", "12.5"}, {"frozen", "x"}}
        << QVariantMap{{"password", true}, {"money", 12.5}};
    // This is stricter than the flags of a profile, where the text "1" does count as true.
    QTest::newRow("password as a text is no flag") << QVariantMap{{"password", "1"}} << QVariantMap();
}

void TestGlobal::userRecordConversion()
{
    QFETCH(QVariantMap, json);
    QFETCH(QVariantMap, map);
    const UserInfo user = UserInfo::fromJson(json);
    QCOMPARE(user.toMap(), map);
    // Converting the output once more must give an equal record, so nothing that toMap writes may
    // be lost or read differently on the way back.
    QCOMPARE(UserInfo::fromJson(user.toMap()), user);
}

// A cached user's row, as the message rows and the profile route read it.
void TestGlobal::chatUserMap()
{
    const UserInfo row = UserInfo::fromJson(
        {{"id", 12}, {"user_id", "7"}, {"name", "Bo"}, {"avatar", ""}, {"created_at", "2024-01-01"}});
    // Unlike toMap, this map names the id "user_id". The id 7 wins over 12, the empty avatar is
    // dropped, and "created_at" is not part of the row.
    QCOMPARE(row.toChatUserMap(), (QVariantMap{{"user_id", "7"}, {"name", "Bo"}}));
    QCOMPARE(UserInfo().toChatUserMap(), QVariantMap());
}

// A profile in and out: the id from "user_id" else "id" and written under both, absent
// texts and flags left out, 0/1 read as flags, an unknown flag null for the views.
void TestGlobal::profileConversion_data()
{
    QTest::addColumn<QVariantMap>("json");
    QTest::addColumn<QVariantMap>("out");
    // A QVariant column, since the flag has three outcomes: true, false and unknown, the last
    // being a null variant.
    QTest::addColumn<QVariant>("isFriend");
    QTest::newRow("empty") << QVariantMap() << QVariantMap() << QVariant();
    QTest::newRow("search hit: id only")
        << QVariantMap{{"id", 5}, {"username", "erin"}}
        << QVariantMap{{"id", "5"}, {"user_id", "5"}, {"username", "erin"}} << QVariant();
    // Flags are accepted as the numbers 1 and 0 and as the text "1", and come out as real
    // booleans. A false flag is still written, since it is known.
    QTest::newRow("user_id first, flags as numbers")
        << QVariantMap{{"id", "3"}, {"user_id", "9"}, {"is_friend", 1}, {"is_black", 0}, {"remind", "1"}}
        << QVariantMap{{"id", "9"}, {"user_id", "9"}, {"is_friend", true}, {"is_black", false}, {"remind", true}}
        << QVariant(true);
    QTest::newRow("empty text kept, null left out")
        << QVariantMap{{"user_id", "2"}, {"remark", ""}, {"tag", QVariant()}, {"is_friend", QVariant()}}
        << QVariantMap{{"id", "2"}, {"user_id", "2"}, {"remark", ""}} << QVariant();
}

void TestGlobal::profileConversion()
{
    QFETCH(QVariantMap, json);
    QFETCH(QVariantMap, out);
    QFETCH(QVariant, isFriend);
    const Profile profile = Profile::fromJson(json);
    QCOMPARE(profile.toJson(), out);
    QCOMPARE(Profile::fromJson(profile.toJson()), profile);
    QCOMPARE(profile.friendFlag(), isFriend);
    // The form starts from the profile's remark fields.
    const RemarkForm form = RemarkForm::of(profile);
    QCOMPARE(form.userId, profile.id);
    // QCOMPARE treats a null and an empty string as equal, so the null state is compared by
    // itself. A form started from an absent remark must not look like one with an empty remark.
    QCOMPARE(form.remark.isNull(), profile.remark.isNull());
}

// The own avatar in a chat opens the profile page on the signed-in user: QML turns the
// user into a profile and stores it as the search result, which the page then reads.
void TestGlobal::qmlShowsOwnProfile()
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("Global"), Global::instance());
    QQmlComponent component(&engine);
    component.setData("import QtQml\n"
                      "QtObject {\n"
                      "    property string shownId: Global.searchUser.user_id\n"
                      "    property var friendFlag: Global.searchUser.is_friend\n"
                      "    function showOwn() { Global.searchUser = Global.userInfo.toProfile() }\n"
                      "}\n",
                      QUrl());
    // Another user is shown first, marked as a friend, so the later checks prove that both
    // bindings really moved on.
    Global::instance()->setSearchUser(Profile::fromJson({{"id", "53"}, {"is_friend", true}}));
    Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}, {"name", "Ann"}, {"id", "7"}}));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("shownId").toString(), QStringLiteral("53"));
    QCOMPARE(object->property("friendFlag"), QVariant(true));
    // The function is called by name and, on the same thread, runs before this line returns. Its
    // effect can be checked straight away.
    QMetaObject::invokeMethod(object.get(), "showOwn");
    QCOMPARE(Global::instance()->searchUser().username, QStringLiteral("ann"));
    QCOMPARE(object->property("shownId").toString(), QStringLiteral("7"));
    // The signed-in user's record says nothing about friendship, so the flag must become null and
    // not keep the true of the profile before.
    QVERIFY(object->property("friendFlag").isNull());
}

// A value that is missing or cannot be read as text stays unknown; the headers leave
// such a value out.
void TestGlobal::systemInfoConversion()
{
    // The input covers four cases: a text, a number that becomes "7", an empty text, and a map
    // that cannot be turned into text.
    const SystemInfo info = SystemInfo::fromMap(
        {{"app_version", "1.2"}, {"app_build", 7}, {"system", ""}, {"device_name", QVariantMap{{"a", 1}}}});
    QCOMPARE(info.appVersion, QStringLiteral("1.2"));
    QCOMPARE(info.appBuild, QStringLiteral("7"));
    // An empty text is a known value, so it must not be null and it still appears in the map
    // below.
    QVERIFY(!info.system.isNull());
    QVERIFY(info.deviceName.isNull());
    QCOMPARE(info.toMap(), (QVariantMap{{"app_version", "1.2"}, {"app_build", "7"}, {"system", ""}}));
}

void TestGlobal::fileTypeName_data()
{
    // Type names are chosen by the last extension of the file name, without regard to case.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-case pdf") << "Report.PDF"
                                    << "pdf";
    // Only "gz" is looked at here, and it belongs to the same group as zip.
    QTest::newRow("tar.gz") << "/tmp/src.tar.gz"
                            << "zip";
    QTest::newRow("mp4") << "clip.mp4"
                         << "video";
    QTest::newRow("no extension") << "README"
                                  << "unknown";
    // The only dot is in the folder name. Searching the whole path for the last dot would give
    // "2/README" as the extension.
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
    // A name without a dot is no extension either. Both unknown cases give an empty string, not a
    // generic fallback type.
    QCOMPARE(Global::mimeType("qqqzzz"), QString());
    QCOMPARE(Global::mimeType("a.png"), QStringLiteral("image/png"));
}

void TestGlobal::compressed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    // The extension also serves as the row name, so a failure shows which one was not recognised.
    for (const char *ext : {"zip", "tar", "gz", "rar", "7z", "tgz", "war", "jar", "ear", "par", "iso", "xz", "bz2"})
        QTest::newRow(ext) << QStringLiteral("f.") + QLatin1String(ext) << true;
    QTest::newRow("upper case") << "F.TGZ" << true;
    QTest::newRow("double extension") << "f.tar.bz2" << true;
    // Only the last extension decides, so this counts as a text file although "gz" occurs earlier.
    QTest::newRow("compressed only in the middle") << "f.gz.txt" << false;
    // The whole name equals a known extension, but without a dot it is just a name.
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
    // A negative count is below the first unit limit and is printed as plain bytes.
    QTest::newRow("negative") << qint64(-5) << "-5B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    QTest::newRow("1024") << qint64(1024) << "1.00KB";
    QTest::newRow("1536") << qint64(1536) << "1.50KB";
    // The unit is picked from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1023.999 then rounds to 1024.00.
    QTest::newRow("rounds up to 1024KB") << qint64(1048575) << "1024.00KB";
    QTest::newRow("1MB") << qint64(1048576) << "1.00MB";
    QTest::newRow("2.25MB") << qint64(2359296) << "2.25MB";
    QTest::newRow("1GB") << qint64(1073741824) << "1.00GB";
    // The same rounding at the top of the GB range. The cast to qint64 comes before the shift
    // because shifting a 32-bit int by 40 is undefined.
    QTest::newRow("just below 2^40") << (qint64(1) << 40) - 1 << "1024.00GB";
    // GB is the largest unit, and its range ends just below 2^40. From that value on the plain
    // byte count is expected.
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
    // Closing flushes the buffered bytes to disk; before that the size read through the path could
    // still be 0.
    f.close();
    QCOMPARE(Global::getFileSize(path), qint64(5));
    // A missing file reports 0, the same as an empty one, so callers cannot tell the two apart by
    // size.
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
    // The scheme must be followed by "//"; a colon alone is not enough.
    QTest::newRow("no slashes") << "https:a.com" << false;
    // The match starts at the first character and the text is not trimmed beforehand.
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
    // Only the first letter may change. Lower-casing the rest would turn this into "Mixed".
    QTest::newRow("rest keeps case") << "mIXed"
                                     << "MIXed";
    QTest::newRow("already capital") << "Zed"
                                     << "Zed";
    QTest::newRow("one letter") << "x"
                                << "X";
    QTest::newRow("digit first") << "1abc"
                                 << "1abc";
    QTest::newRow("non-latin") << QStringLiteral("élan") << QStringLiteral("Élan");
    // This letter takes two UTF-16 units. Upper-casing only the first QChar would leave it
    // unchanged, so the whole code point U+10428 must be converted to U+10400.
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
    // The language is the part of the locale before the underscore, so "zh_CN" gives "zh".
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
    // Confirms that the requested locale was taken over before the language is read from it. If
    // this fails, the fault lies in the locale choice and not in the shortening. The setting stays
    // in the shared I18n object afterwards.
    QCOMPARE(I18n::instance()->locale(), locale);
    QCOMPARE(Global::getSystemLanguage(), expected);
}

// Supplies main() with a core application only, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGlobal)
#include "tst_global.moc"
