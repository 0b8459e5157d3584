/*
 * Checks translation from the raw catalogues up to live QML bindings. A lookup takes a key, finds
 * its text in the current locale's catalogue, falls back to the key itself, and then fills the
 * named placeholders. The tests go through lg(), I18n::text() and the helpers beneath them, and
 * also compare the catalogues with the literals in the source tree. I18n::instance() is shared by
 * the whole process and keeps its locale and revision between tests. The first test therefore has
 * to stay first, and later ones set the locale they need.
 */
#include "core/Localization.h"
#include "core/l10n/Catalogs_p.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Links the module's type registration into this test, so Kavrel.Core imports without its plugin.
void qml_register_types_Kavrel_Core();

using kavrel::l10n::CatalogEntry;

namespace {

// Returns the placeholders of a text in sorted order, because a translation may move them:
// "%month%/%day%/%year%" gives %day%, %month%, %year%. Repeated ones are kept, so their number
// counts as well.
QStringList placeholders(QStringView text)
{
    // A name consists of letters and underscores only, so the percent sign in "100%" or "50% off"
    // is not taken for a placeholder.
    static const QRegularExpression re(QStringLiteral("%[A-Za-z_]+%"));
    QStringList found;
    for (auto it = re.globalMatch(text.toString()); it.hasNext();)
        found.append(it.next().captured());
    found.sort();
    return found;
}

} // namespace

class TestLocalization : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: nothing has set a locale yet in this process.
    void beforeAnyLocaleTextsAreKeys();
    void resolveLocale_data();
    void resolveLocale();
    void lookup_data();
    void lookup();
    void placeholdersFilledInOnePass_data();
    void placeholdersFilledInOnePass();
    void argumentText_data();
    void argumentText();
    void catalogueShape();
    void placeholdersMatchTheirKey();
    void everyLiteralKeyHasItsTranslation();
    void revisionBumpsOnChangeOnly();
    void qmlBindingsFollowTheLanguage();
};

// Without a catalogue a lookup returns the key, but arguments are filled in all the same. Revision
// 0 can be seen only here, since setting the first locale raises it for the rest of the process.
void TestLocalization::beforeAnyLocaleTextsAreKeys()
{
    QCOMPARE(I18n::instance()->revision(), 0);
    QCOMPARE(lg(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
    QCOMPARE(lg(QStringLiteral("此群已解散")), QStringLiteral("此群已解散"));
    QCOMPARE(lg(QStringLiteral("Call %phone%"), {{QStringLiteral("phone"), QStringLiteral("123")}}),
             QStringLiteral("Call 123"));

    // The first catalogue changes what service texts read, so it counts as a change.
    QSignalSpy spy(I18n::instance(), &I18n::revisionChanged);
    I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(lg(QStringLiteral("此群已解散")), QStringLiteral("This group chat has been disbanded"));
}

// A non-empty request is used as it is, whatever the system speaks. An empty one follows the list
// of system languages, with en_US as the fallback when nothing in it fits.
void TestLocalization::resolveLocale_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("expected");

    const QStringList zh{QStringLiteral("zh-CN")};
    const QStringList en{QStringLiteral("en-US")};
    QTest::newRow("saved zh wins over system") << "zh_CN" << en << "zh_CN";
    QTest::newRow("saved en wins over system") << "en_US" << zh << "en_US";
    QTest::newRow("follow: no system languages") << "" << QStringList{} << "en_US";
    QTest::newRow("follow: zh-CN") << "" << zh << "zh_CN";
    QTest::newRow("follow: zh-Hans-CN") << "" << QStringList{"zh-Hans-CN"} << "zh_CN";
    // Chinese has a single catalogue, so other regions and scripts resolve to it by language.
    QTest::newRow("follow: zh-TW") << "" << QStringList{"zh-TW"} << "zh_CN";
    QTest::newRow("follow: bare zh") << "" << QStringList{"zh"} << "zh_CN";
    QTest::newRow("follow: POSIX zh_CN.UTF-8") << "" << QStringList{"zh_CN.UTF-8"} << "zh_CN";
    QTest::newRow("follow: en-GB") << "" << QStringList{"en-GB"} << "en_US";
    QTest::newRow("follow: fr-FR") << "" << QStringList{"fr-FR"} << "en_US";
    // No catalogue matches the language fr, but the country CN matches zh_CN. With "fr-FR" neither
    // part fits and the fallback applies.
    QTest::newRow("follow: only fr-CN takes the country") << "" << QStringList{"fr-CN"} << "zh_CN";
    // en-GB matches en_US by language alone, but as the first entry it wins over the exact zh-CN
    // behind it.
    QTest::newRow("follow: en-GB then zh-CN") << "" << QStringList{"en-GB", "zh-CN"} << "en_US";
    // The same en-GB now stands second, behind a language without a catalogue, and there the later
    // exact match zh-CN wins.
    QTest::newRow("follow: de-DE, en-GB, zh-CN") << "" << QStringList{"de-DE", "en-GB", "zh-CN"} << "zh_CN";
    // zh-TW matches by language only and is not first, so the exact en-US after it decides.
    QTest::newRow("follow: de-DE, zh-TW, en-US") << "" << QStringList{"de-DE", "zh-TW", "en-US"} << "en_US";
    QTest::newRow("follow: en-GB, en-US waits for exact") << "" << QStringList{"en-GB", "en-US"} << "en_US";
    QTest::newRow("follow: unknown only") << "" << QStringList{"de-DE", "ja-JP"} << "en_US";
    QTest::newRow("follow: C locale") << "" << QStringList{"C"} << "en_US";
}

void TestLocalization::resolveLocale()
{
    QFETCH(QString, requested);
    QFETCH(QStringList, system);
    QFETCH(QString, expected);
    // The system languages are passed in, so the result does not depend on the machine that runs
    // the test.
    QCOMPARE(I18n::resolveLocale(requested, system), expected);
}

// Keys are matched exactly, including case and blanks at the end. A missing key comes back as its
// own text, and a missing argument leaves its placeholder visible inside the translated text.
void TestLocalization::lookup_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantMap>("args");
    QTest::addColumn<QString>("expected");

    const QVariantMap date{{"month", 3}, {"day", 9}, {"year", 2024}};
    const QVariantMap seconds{{"seconds", 5}};
    QTest::newRow("zh plain") << "zh_CN"
                              << "Cancel" << QVariantMap{} << "取消";
    QTest::newRow("en plain") << "en_US"
                              << "Cancel" << QVariantMap{} << "Cancel";
    QTest::newRow("zh seconds") << "zh_CN"
                                << "%seconds% s" << seconds << "5秒";
    QTest::newRow("en seconds") << "en_US"
                                << "%seconds% s" << seconds << "5 s";
    // Arguments are found by name and not by position, which lets the translation put the year
    // first.
    QTest::newRow("zh date reorders") << "zh_CN"
                                      << "%month%/%day%/%year%" << date << "2024年3月9日";
    QTest::newRow("en date") << "en_US"
                             << "%month%/%day%/%year%" << date << "3/9/2024";
    // Numbers from QML can arrive as doubles; 12.0 has to read "12".
    QTest::newRow("zh whole double from QML") << "zh_CN"
                                              << "%num% members" << QVariantMap{{"num", 12.0}} << "12个成员";
    QTest::newRow("en service text") << "en_US"
                                     << "此群已解散" << QVariantMap{} << "This group chat has been disbanded";
    QTest::newRow("zh service text stays") << "zh_CN"
                                           << "此群已解散" << QVariantMap{} << "此群已解散";
    // The key mixes placeholders with Chinese, and the English text adds quotation marks of its
    // own. The argument "switch on" goes in as given.
    QTest::newRow("en group notice") << "en_US"
                                     << "%name% %value% 禁止发言"
                                     << QVariantMap{{"name", "Ann"}, {"value", "switch on"}}
                                     << "Ann switch on \"No speech allowed\"";
    QTest::newRow("zh case matters: Clear Message") << "zh_CN"
                                                    << "Clear Message" << QVariantMap{} << "清空消息";
    QTest::newRow("zh case matters: Clear message") << "zh_CN"
                                                    << "Clear message" << QVariantMap{} << "清空记录";
    QTest::newRow("zh trailing blank is part of key")
        << "zh_CN"
        << "I have read and agree to the " << QVariantMap{} << "我已阅读并同意";
    // The same words without the final blank are a different key, so the lookup falls back to the
    // English text.
    QTest::newRow("zh without trailing blank: missing")
        << "zh_CN"
        << "I have read and agree to the" << QVariantMap{} << "I have read and agree to the";
    QTest::newRow("zh text with quotes") << "zh_CN"
                                         << "Please grant Kavrel message push permission" << QVariantMap{}
                                         << "请授权\"Kavrel\"消息推送权限";
    QTest::newRow("zh missing key") << "zh_CN"
                                    << "No such text" << QVariantMap{} << "No such text";
    QTest::newRow("en missing key") << "en_US"
                                    << "No such text" << QVariantMap{} << "No such text";
    QTest::newRow("en missing argument stays") << "en_US"
                                               << "Call %phone%" << QVariantMap{} << "Call %phone%";
    QTest::newRow("zh missing argument stays") << "zh_CN"
                                               << "Call %phone%" << QVariantMap{} << "拨打 %phone%";
}

void TestLocalization::lookup()
{
    QFETCH(QString, locale);
    QFETCH(QString, key);
    QFETCH(QVariantMap, args);
    QFETCH(QString, expected);
    I18n::instance()->setRequestedLocale(locale);
    QCOMPARE(I18n::instance()->locale(), locale);
    // Both ways in have to agree: lg() with arguments converted by argsOf(), and text() with the
    // variant map directly.
    QCOMPARE(lg(key, kavrel::l10n::argsOf(args)), expected);
    QCOMPARE(I18n::instance()->text(key, args), expected);
}

// Values that were filled in are not searched again. Otherwise a user name containing "%value%"
// would be replaced by another argument.
void TestLocalization::placeholdersFilledInOnePass_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("value holding another placeholder")
        << "%name%" << QVariantMap{{"name", "%value%"}, {"value", "x"}} << "%value%";
    // %name% becomes "Bob %value%" and that inner marker stays, while the notice's own %value%
    // becomes "Team".
    QTest::newRow("user name inside a group notice") << "%name% changed the group chat name to \"%value%\""
                                                     << QVariantMap{{"name", "Bob %value%"}, {"value", "Team"}}
                                                     << "Bob %value% changed the group chat name to \"Team\"";
    QTest::newRow("value holding its own placeholder") << "%name%!" << QVariantMap{{"name", "%name%"}} << "%name%!";
    QTest::newRow("repeated placeholder") << "%a%-%a%" << QVariantMap{{"a", 1}} << "1-1";
    // The percent sign that closes the first placeholder must not also open the next one.
    QTest::newRow("adjacent placeholders") << "%a%%b%" << QVariantMap{{"a", 1}, {"b", 2}} << "12";
    // The sign after 50 opens nothing, because a blank follows it. The search has to move on to
    // the real placeholder instead of pairing the two signs.
    QTest::newRow("stray percent before placeholder")
        << "50% off %name%" << QVariantMap{{"name", "Ann"}} << "50% off Ann";
    QTest::newRow("unknown placeholder kept") << "%who% %name%" << QVariantMap{{"name", "Ann"}} << "%who% Ann";
    QTest::newRow("trailing percent") << "%name% 100%" << QVariantMap{{"name", "Ann"}} << "Ann 100%";
    // The first two signs enclose no name, so the first is kept as a character and the second
    // opens %name%, giving "%Ann".
    QTest::newRow("empty name is no placeholder") << "%%name%" << QVariantMap{{"name", "Ann"}} << "%Ann";
    QTest::newRow("extra argument changes nothing") << "plain" << QVariantMap{{"name", "Ann"}} << "plain";
}

void TestLocalization::placeholdersFilledInOnePass()
{
    QFETCH(QString, text);
    QFETCH(QVariantMap, args);
    QFETCH(QString, expected);
    // Works on the given text directly, without a catalogue, so the current locale has no
    // influence on this test.
    QCOMPARE(kavrel::l10n::fillPlaceholders(text, kavrel::l10n::argsOf(args)), expected);
}

void TestLocalization::argumentText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("int") << QVariant(42) << "42";
    QTest::newRow("whole double") << QVariant(5.0) << "5";
    QTest::newRow("negative whole double") << QVariant(-3.0) << "-3";
    // A value of this size must come out with all its digits, not in exponent form such as
    // 1.7e+12.
    QTest::newRow("large whole double") << QVariant(1700000000000.0) << "1700000000000";
    QTest::newRow("fraction") << QVariant(2.5) << "2.5";
    QTest::newRow("bool") << QVariant(true) << "true";
    QTest::newRow("string") << QVariant(QStringLiteral("abc")) << "abc";
    QTest::newRow("list") << QVariant(QVariantList{"Ann", "Bob"}) << "Ann, Bob";
    // An invalid value becomes an empty string, so its placeholder disappears from the text.
    QTest::newRow("invalid") << QVariant() << "";
}

void TestLocalization::argumentText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(kavrel::l10n::argumentText(value), expected);
}

// The sizes and positions are exact, so adding, removing or moving a catalogue row means updating
// the numbers here.
void TestLocalization::catalogueShape()
{
    const auto zh = kavrel::l10n::zhCnCatalog();
    const auto en = kavrel::l10n::enUsCatalog();
    QCOMPARE(zh.size(), std::size_t(481));
    QCOMPARE(en.size(), std::size_t(19));
    // Compares the lookup with the raw table. If the lookup keeps one entry per key, a key used by
    // two rows would make its count smaller than 481.
    QCOMPARE(kavrel::l10n::catalogue(u"zh_CN")->size(), 481);
    QCOMPARE(kavrel::l10n::catalogue(u"en_US")->size(), 19);
    // An unknown locale yields a null pointer and not an empty catalogue, so callers have to check
    // before using the result.
    QVERIFY(!kavrel::l10n::catalogue(u"fr_FR"));

    // Order is the catalogue's own; a few fixed positions catch a shifted or dropped row.
    QCOMPARE(zh[0].key, u"About us");
    QCOMPARE(zh[10].key, u"Kavrel");
    QCOMPARE(zh[10].text, u"Kavrel");
    QCOMPARE(zh[97].key, u"%month%/%day%/%year%");
    QCOMPARE(zh[258].key, u"I have read and agree to the ");
    QCOMPARE(zh[476].key, u"Enter the invitation code");
    // Indexes 0 and 18 are the two ends of the 19 rows, so a shift anywhere in between moves the
    // last one.
    QCOMPARE(en[0].key, u"%name% %value% 禁止发言");
    QCOMPARE(en[18].key, u"你没有修改群头像的权限");

    // Only these keys share a text; any other shared text is a copy slip.
    const QList<QSet<QString>> shared{
        {"Contact", "Contacts"},
        {"My info", "My Info"},
        {"Fail in send", "Send failed"},
        {"Multiple select", "Multiple"},
        {"Collapse", "Fold"},
        {"Develop mode", "Development mode"},
        {"Group chat", "Group chats"},
        {"Are you sure you want to remove this member from the group chat?",
         "Are you sure you want to remove this members from the group chat?"},
    };
    // Groups the Chinese keys by their text; a group with more than one key is a shared
    // translation.
    QHash<QString, QSet<QString>> keysByText;
    for (const CatalogEntry &e : zh)
        keysByText[e.text.toString()].insert(e.key.toString());
    QList<QSet<QString>> found;
    for (const auto &keys : std::as_const(keysByText))
        if (keys.size() > 1)
            found.append(keys);
    // Equal counts together with the containment check below make the two lists the same set of
    // groups, without relying on the hash's order. A new shared text has to be added to the list
    // above on purpose.
    QCOMPARE(found.size(), shared.size());
    for (const auto &keys : shared)
        QVERIFY2(found.contains(keys), qPrintable(keys.values().join(" | ")));
}

// Every text the sources hand to lg as a literal, in QML, JavaScript and C++, has an
// entry: an English key in the Chinese catalogue, a Chinese service key in the English one.
void TestLocalization::everyLiteralKeyHasItsTranslation()
{
    // If the variable is not set, this becomes "/src", and the directory check on the next line
    // normally stops the test with that path in its message.
    const QString src = qEnvironmentVariable("KAVREL_SOURCE_DIR") + QStringLiteral("/src");
    QVERIFY2(QFileInfo(src).isDir(), qPrintable(src));
    // lg("…"), lg(QStringLiteral("…")), lg(u"…"), lg(QLatin1String("…")), lg('…').
    static const QRegularExpression call(QStringLiteral(
        "\\blg\\(\\s*(?:(?:QStringLiteral|QLatin1String|QString::fromUtf8)\\(\\s*)?u?(?:\"((?:[^\"\\\\\\n]|\\\\.)*)\"|'((?:[^'\\\\\\n]|\\\\.)*)')"));
    // One Han character is enough to mark a key as a Chinese service text. "%name% %value% 禁止发言"
    // is thus looked up in the English catalogue despite its Latin part.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const auto *zh = kavrel::l10n::catalogue(u"zh_CN");
    const auto *en = kavrel::l10n::catalogue(u"en_US");
    QStringList missing;
    // Counts each match, repeated keys included. A pattern that matched nothing would leave the
    // list of missing keys empty and look like success, which the minimum below prevents.
    int keys = 0;
    QDirIterator it(src, {QStringLiteral("*.qml"), QStringLiteral("*.js"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();) {
            const auto found = m.next();
            // Group 1 holds a double-quoted literal and group 2 a single-quoted one. A null
            // capture means that the group took no part, while an empty literal gives an empty but
            // non-null string.
            QString key = found.captured(1).isNull() ? found.captured(2) : found.captured(1);
            // The catalogue stores plain quotation marks, so the escaped ones of the source text
            // are turned back before the lookup.
            key.replace(QLatin1String("\\\""), QLatin1String("\"")).replace(QLatin1String("\\'"), QLatin1String("'"));
            ++keys;
            const auto *wanted = key.contains(han) ? en : zh;
            // Missing keys are collected with their file, so one run lists them all instead of
            // stopping at the first.
            if (!wanted->contains(key))
                missing.append(QDir(src).relativeFilePath(file.fileName()) + QStringLiteral(": ") + key);
        }
    }
    // The scan itself works: the sources hand lg a few hundred literal texts.
    QVERIFY2(keys > 200, qPrintable(QString::number(keys)));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

// Arguments are passed under the names used in the key. A translation that misspells one would
// show the raw placeholder to the user, because unknown ones are left in place.
void TestLocalization::placeholdersMatchTheirKey()
{
    for (const auto &catalogue : {kavrel::l10n::zhCnCatalog(), kavrel::l10n::enUsCatalog()}) {
        for (const CatalogEntry &e : catalogue)
            QVERIFY2(placeholders(e.key) == placeholders(e.text), qPrintable(e.key.toString()));
    }
}

void TestLocalization::revisionBumpsOnChangeOnly()
{
    I18n *i18n = I18n::instance();
    // Sets a known locale before the spy is attached, so a change made here is not counted.
    i18n->setRequestedLocale(QStringLiteral("zh_CN"));
    QSignalSpy spy(i18n, &I18n::revisionChanged);
    // Earlier tests have already raised the revision, so the checks are relative to this value.
    const int start = i18n->revision();

    // Asking for the locale already in use must neither emit the signal nor raise the revision, or
    // bindings would be evaluated again for nothing.
    i18n->setRequestedLocale(QStringLiteral("zh_CN"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(i18n->revision(), start);

    i18n->setRequestedLocale(QStringLiteral("en_US"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(i18n->revision(), start + 1);
    QCOMPARE(i18n->locale(), QStringLiteral("en_US"));
    QCOMPARE(lg(QStringLiteral("Cancel")), QStringLiteral("Cancel"));

    // Following the system bumps only when the system's language resolves elsewhere.
    const QString system = I18n::resolveLocale(QString(), QLocale::system().uiLanguages());
    // An empty request means following the system's languages.
    i18n->setRequestedLocale(QString());
    QCOMPARE(i18n->locale(), system);
    // The locale before this step was en_US. If the system resolves to it as well, the count stays
    // at 1; if it resolves to zh_CN, one more change makes 2. The test thus passes on machines of
    // either language.
    QCOMPARE(spy.count(), system == QLatin1String("en_US") ? 1 : 2);

    // Back and forth: both catalogues stay usable.
    i18n->setRequestedLocale(QStringLiteral("zh_CN"));
    QCOMPARE(lg(QStringLiteral("Cancel")), QStringLiteral("取消"));
    i18n->setRequestedLocale(QStringLiteral("en_US"));
    QCOMPARE(lg(QStringLiteral("此群已解散")), QStringLiteral("This group chat has been disbanded"));
}

void TestLocalization::qmlBindingsFollowTheLanguage()
{
    // Taking the address through a volatile variable keeps the reference to the registration
    // function from being optimised away, so it stays linked in and the QML import below can find
    // the module.
    volatile auto registration = &qml_register_types_Kavrel_Core;
    Q_UNUSED(registration);
    // Has to come before the object is created, so that the first values of its bindings are the
    // Chinese ones.
    I18n::instance()->setRequestedLocale(QStringLiteral("zh_CN"));

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Kavrel.Core
        QtObject {
            property string plain: L.lg("Cancel")
            property string filled: L.lg("%month%/%day%/%year%", {month: 3, day: 9, year: 2024})
            property string noArgs: L.lg("Call %phone%")
        }
    )",
                      QUrl(QStringLiteral("qrc:/tst_localization.qml")));
    // Declared after the engine, so the object is destroyed before the engine it depends on.
    // create() returns null when the QML has errors, and the check below then prints them.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("plain").toString(), QStringLiteral("取消"));
    QCOMPARE(object->property("filled").toString(), QStringLiteral("2024年3月9日"));
    QCOMPARE(object->property("noArgs").toString(), QStringLiteral("拨打 %phone%"));

    // No re-creation: the bindings re-evaluate on the revision.
    I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
    // The same object is read again: if a binding did not depend on the revision, it would still
    // hold the Chinese text from above.
    QCOMPARE(object->property("plain").toString(), QStringLiteral("Cancel"));
    QCOMPARE(object->property("filled").toString(), QStringLiteral("3/9/2024"));
    QCOMPARE(object->property("noArgs").toString(), QStringLiteral("Call %phone%"));
}

QTEST_MAIN(TestLocalization)
#include "tst_localization.moc"
