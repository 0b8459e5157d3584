/*
 * Checks the helpers behind avatars and images: colours from a text, the text from a record, the
 * letter from a text, and the URL from an image source. Each _data slot fills a table, and the
 * slot of the same name runs once per row, passing the row to one helper and comparing the result.
 * The rows sit on band edges, odd inputs and refused sources, so together they describe what each
 * helper must keep doing.
 */
#include "shell/AvatarStyle_p.h"
#include "core/Global.h"
#include "shell/ImageSource_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QJSEngine>
#include <QTest>

class TestAvatar : public QObject
{
    Q_OBJECT

private slots:
    void colours_data();
    void colours();
    void equalTextsGetEqualColours();
    void text_data();
    void text();
    void letter_data();
    void letter();
    void imageSources_data();
    void imageSources();

private:
    // Where the QML values of the text table live.
    QJSEngine m_js;
};

// The character codes are added up and taken modulo 255, and the result b picks a colour band. For
// "abc" that is 97 + 98 + 99 = 294, so b = 39. In the blue rows the top colour is (v, v + 110, v +
// 180) held at 255: v = 79 gives 79, 189 and 259, held to 255. The bottom colour has 40 less
// green, except in the pinks, where red drops from 255 to 215.
void TestAvatar::colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("top");
    QTest::addColumn<QColor>("bottom");

    // abc: 294 % 255 = 39, below 60: v = 39 % 20 + 60 = 79.
    QTest::newRow("abc") << "abc" << QColor(79, 189, 255) << QColor(79, 149, 255);
    // The sum is 0, so v = 0 % 20 + 60 = 60.
    QTest::newRow("empty") << "" << QColor(60, 170, 240) << QColor(60, 130, 240);
    // "A" (65): 60 <= b <= 80, v = b.
    QTest::newRow("blue, v = b") << "A" << QColor(65, 175, 245) << QColor(65, 135, 245);
    // "P" (80): the last blue.
    QTest::newRow("blue edge 80") << "P" << QColor(80, 190, 255) << QColor(80, 150, 255);
    // "Q" (81): 80 < b <= 110, c = 81 % 20 + 80 = 81.
    QTest::newRow("first orange") << "Q" << QColor(255, 171, 50 - 81 % 40) << QColor(255, 131, 50 - 81 % 40);
    // "x" (120): b > 110, c = 160; R = 120, G = 240 (held), B = 50.
    QTest::newRow("green") << "x" << QColor(120, 240, 50) << QColor(120, 200, 50);
    // 160 is the last of the middle band: c = 200, R = 0.
    QTest::newRow("band edge 160") << QString(QChar(160)) << QColor(0, 240, 50) << QColor(0, 200, 50);
    // 161: pinks; G = min(189, 110), B = min(218, 220).
    QTest::newRow("first pink") << QString(QChar(161)) << QColor(255, 110, 218) << QColor(215, 110, 218);
    // 254: G = 96, B = 32.
    QTest::newRow("last pink") << QString(QChar(254)) << QColor(255, 96, 32) << QColor(215, 96, 32);
    // 255 wraps to 0.
    QTest::newRow("wraps") << QString(QChar(255)) << QColor(60, 170, 240) << QColor(60, 130, 240);
}

void TestAvatar::colours()
{
    QFETCH(QString, text);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);
    const auto [t, b] = avatarColors(text);
    QCOMPARE(t, top);
    QCOMPARE(b, bottom);
    // Avatar colours must be fully opaque.
    QCOMPARE(t.alpha(), 255);
}

void TestAvatar::equalTextsGetEqualColours()
{
    // Only the sum of the codes counts, so the same letters in another order give the same
    // colours.
    QCOMPARE(avatarColors(QStringLiteral("abc")), avatarColors(QStringLiteral("cab")));
    QCOMPARE(avatarColors(QStringLiteral("张三")), avatarColors(QStringLiteral("张三")));
    // One code higher gives 295 % 255 = 40 and v = 40 % 20 + 60 = 60, where "abc" has 79.
    QVERIFY(avatarColors(QStringLiteral("abc")) != avatarColors(QStringLiteral("abd")));
}

namespace {

// Record types as the views hand them over: one with a name only, one with both.
struct NamedRecord
{
    // A gadget exposes its properties through the meta-object without being a QObject, so a name
    // can be looked up in it at run time.
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
public:
    QString name;
};

struct TitledRecord
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString title MEMBER title)
public:
    QString name;
    QString title;
};

} // namespace

// A title that is present wins even when empty; only a missing or null one gives way to the name.
// The same rule has to hold for maps, gadgets and values from the QML engine.
void TestAvatar::text_data()
{
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title wins") << QVariant(QVariantMap{{"title", "T"}, {"name", "N"}}) << "T";
    QTest::newRow("empty title is still the title") << QVariant(QVariantMap{{"title", ""}, {"name", "N"}}) << "";
    QTest::newRow("name") << QVariant(QVariantMap{{"name", "N"}}) << "N";
    QTest::newRow("null title falls to name") << QVariant(QVariantMap{{"title", QVariant()}, {"name", "N"}}) << "N";
    // A title that is not text is converted.
    QTest::newRow("number") << QVariant(QVariantMap{{"title", 42}}) << "42";
    QTest::newRow("nothing") << QVariant(QVariantMap{}) << "";
    QTest::newRow("record with a name") << QVariant::fromValue(NamedRecord{QStringLiteral("N")}) << "N";
    QTest::newRow("record with a title")
        << QVariant::fromValue(TitledRecord{QStringLiteral("N"), QStringLiteral("T")}) << "T";
    // A bare string has neither property, so it is not taken for the name.
    QTest::newRow("not a record") << QVariant(QStringLiteral("N")) << "";
    // The engine is a member because the rows are used after this function returns, and a script
    // object is only usable while its engine lives.
    QJSEngine &js = m_js;
    // The outer parentheses make the braces an object literal; without them they would be read as
    // a block.
    QTest::newRow("QML object") << QVariant::fromValue(js.evaluate(QStringLiteral("({title: null, name: 'N'})"))) << "N";
    // The gadget arrives wrapped in a script value here and has to be unwrapped before its name
    // can be read.
    QTest::newRow("QML record") << QVariant::fromValue(js.toScriptValue(QVariant::fromValue(NamedRecord{QStringLiteral("R")})))
                                << "R";
    QTest::newRow("nothing at all") << QVariant() << "";
}

void TestAvatar::text()
{
    QFETCH(QVariant, data);
    QFETCH(QString, expected);
    QCOMPARE(avatarText(data), expected);
}

// The letter is the first character as a reader sees it, which may take several UTF-16 units.
void TestAvatar::letter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("letter");
    QTest::newRow("latin") << "bob"
                           << "b";
    QTest::newRow("chinese") << "张三"
                             << "张";
    QTest::newRow("empty gives a space") << ""
                                         << " ";
    // An emoji outside the BMP is two UTF-16 units; the letter is the whole character.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\U0001F600 smile") << QString::fromUtf8("\U0001F600");
    // The e and the accent stay two code points in the result; they are neither split nor composed
    // into one.
    QTest::newRow("combining mark") << QString::fromUtf8("e\u0301tienne") << QString::fromUtf8("e\u0301");
    // A flag is two regional indicators of two UTF-16 units each, so four units make up the
    // letter.
    QTest::newRow("flag") << QString::fromUtf8("\U0001F1E8\U0001F1F3x") << QString::fromUtf8("\U0001F1E8\U0001F1F3");
    // Half a pair is malformed text and comes back unchanged.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << QString(QChar(0xD83D));
}

void TestAvatar::letter()
{
    QFETCH(QString, text);
    QFETCH(QString, letter);
    QCOMPARE(avatarLetter(text), letter);
}

// Two kinds of source are allowed: http or https with a host, and a relative path that stays under
// assets/.
void TestAvatar::imageSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://cdn.example.com/a.png" << true;
    QTest::newRow("http") << "http://cdn.example.com/a.png?x=1" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://cdn.example.com/a.png" << true;
    QTest::newRow("bundled asset") << "assets/images/no_data2.png" << true;
    QTest::newRow("no host") << "https:///a.png" << false;
    QTest::newRow("file url") << "file:///etc/passwd" << false;
    QTest::newRow("absolute path") << "/etc/passwd" << false;
    QTest::newRow("qrc") << "qrc:/Kavrel/Core/ImApp.qml" << false;
    QTest::newRow("data url") << "data:image/png;base64,AAAA" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://example.com/a.png" << false;
    QTest::newRow("climbs out of assets") << "assets/../key/private.pem" << false;
    // The first .. leads back to assets and the second out of it, so checking the prefix alone
    // would let this through.
    QTest::newRow("climbs deeper") << "assets/images/../../x.png" << false;
    QTest::newRow("backslashes") << "assets\\..\\x.png" << false;
    QTest::newRow("drive letter") << "assets/C:/x.png" << false;
    QTest::newRow("double slash") << "assets//x.png" << false;
    QTest::newRow("relative non-asset") << "images/x.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAvatar::imageSources()
{
    QFETCH(QString, source);
    QFETCH(bool, allowed);
    const QUrl url = safeImageUrl(source);
    // A refused source is reported as an empty URL.
    QCOMPARE(!url.isEmpty(), allowed);
    if (allowed && source.startsWith(QLatin1String("assets/"))) {
        QVERIFY(url.isLocalFile());
        // Assets are resolved against the program's directory, not the current one.
        QCOMPARE(url.toLocalFile(),
                 QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + source));
    }
}

QTEST_GUILESS_MAIN(TestAvatar)
#include "tst_avatar.moc"
