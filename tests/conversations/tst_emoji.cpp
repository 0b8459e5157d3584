// The emoji picker's data: the table generated from emoji-test.txt (categories, skin-tone
// variants folded into their base emoji), the recently used list (latest first, once
// each, at most 28, kept across a restart) and the picker's tabs and search.

#include "conversations/Emoji_p.h"
#include "core/LocalStorage.h"

#include <QStandardPaths>
#include <QtTest>

namespace {

// The tones U+1F3FB to U+1F3FF lie outside the 16-bit range, so in UTF-16 each takes two QChars.
// The text is therefore walked by whole code points, as no comparison of a single QChar could
// match one.
bool hasTone(const QString &text)
{
    for (char32_t cp : text.toUcs4())
        if (cp >= 0x1F3FB && cp <= 0x1F3FF)
            return true;
    return false;
}

QStringList cells(const EmojiPicker &picker)
{
    QStringList out;
    for (int i = 0; i < picker.rowCount(); ++i)
        out << picker.textAt(i);
    return out;
}

} // namespace

// Checks that the emoji table, the recent list and the picker model agree with each other. The
// table is addressed by row: indexOf turns a text into a row of all(), and inCategory lists such
// rows, so most tests go from text to row to entry. The recent list is one shared instance that
// every picker writes to and that is stored on disk. The test of the recent tab therefore needs
// the empty list that initTestCase leaves, and no test before it may pick an emoji.
class TestEmoji : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode comes before the storage path is asked for, so that the standard paths lead to
        // a test location. The file goes before the reload, so the recent list starts empty.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(LocalStorage::filePath());
        LocalStorage::resetForTest();
        EmojiRecent::instance()->reload();
    }

    void knownEmojiAndTheirCategory_data()
    {
        // A value streamed into a row must have exactly its column's type, hence the int() around
        // each category below.
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("category");
        QTest::newRow("grinning face") << QStringLiteral("😀") << "grinning face" << int(EmojiTable::Smileys);
        // People & Body share the smileys tab.
        QTest::newRow("waving hand") << QStringLiteral("👋") << "waving hand" << int(EmojiTable::Smileys);
        QTest::newRow("dog face") << QStringLiteral("🐶") << "dog face" << int(EmojiTable::Animals);
        QTest::newRow("pizza") << QStringLiteral("🍕") << "pizza" << int(EmojiTable::Food);
        QTest::newRow("soccer ball") << QStringLiteral("⚽") << "soccer ball" << int(EmojiTable::Activities);
        QTest::newRow("automobile") << QStringLiteral("🚗") << "automobile" << int(EmojiTable::Places);
        QTest::newRow("light bulb") << QStringLiteral("💡") << "light bulb" << int(EmojiTable::Objects);
        QTest::newRow("with its variation selector")
            << QStringLiteral("♻️") << "recycling symbol" << int(EmojiTable::Symbols);
        QTest::newRow("flag") << QStringLiteral("🇯🇵") << "flag: Japan" << int(EmojiTable::Flags);
        QTest::newRow("non-ASCII name") << QStringLiteral("🪅") << "piñata" << int(EmojiTable::Activities);
    }

    void knownEmojiAndTheirCategory()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, name);
        QFETCH(int, category);
        // An unknown text gives -1. QVERIFY leaves the function when it fails, so at() is never
        // reached with that.
        const int row = EmojiTable::indexOf(emoji);
        QVERIFY(row >= 0);
        const EmojiTable::Emoji &e = EmojiTable::all().at(row);
        QCOMPARE(e.text, emoji);
        QCOMPARE(e.name, name);
        QCOMPARE(int(e.category), category);
        // The way back has to hold as well: the category's own list names the row.
        QVERIFY(EmojiTable::inCategory(EmojiTable::Category(category)).contains(row));
    }

    void everyTabButRecentIsFilledAndNothingIsListedTwice()
    {
        QVERIFY(EmojiTable::inCategory(EmojiTable::Recent).isEmpty());
        int total = 0;
        // Recent must stay outside this range, as it is empty and would fail n > 0. A row missing
        // from every tab makes the sum too small, and one listed in two tabs makes it too large.
        for (int c = EmojiTable::Smileys; c < EmojiTable::CategoryCount; ++c) {
            const int n = int(EmojiTable::inCategory(EmojiTable::Category(c)).size());
            QVERIFY2(n > 0, qPrintable(QString::number(c)));
            total += n;
        }
        QCOMPARE(total, EmojiTable::all().size());
        QSet<QString> seen;
        for (const auto &e : EmojiTable::all()) {
            QVERIFY2(!seen.contains(e.text), qPrintable(e.name));
            seen.insert(e.text);
        }
    }

    // A toned sequence is a tone of its base, never a cell of its own; tones that differ
    // within one sequence are left out; the tone swatches themselves are not emoji here.
    void skinTonesBelongToTheirBase_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("base"); // empty: not in the table
        QTest::newRow("thumbs up, medium") << QStringLiteral("👍🏽") << QStringLiteral("👍");
        // The base carries a variation selector that its toned forms do not.
        QTest::newRow("splayed hand, light") << QStringLiteral("🖐🏻") << QStringLiteral("🖐️");
        // The tone stands in the middle here, right after the person and before the joiner, so
        // looking only at the end of the text would miss it.
        QTest::newRow("a ZWJ sequence, dark") << QStringLiteral("🙅🏿‍♂️") << QStringLiteral("🙅‍♂️");
        QTest::newRow("two people, one tone")
            << QStringLiteral("🧑🏻‍🤝‍🧑🏻") << QStringLiteral("🧑‍🤝‍🧑");
        QTest::newRow("two people, mixed tones") << QStringLiteral("🧑🏻‍🤝‍🧑🏼") << QString();
        QTest::newRow("the swatch itself") << QStringLiteral("🏻") << QString();
    }

    void skinTonesBelongToTheirBase()
    {
        QFETCH(QString, variant);
        QFETCH(QString, base);
        // A toned text is looked up directly and gives its base's row: the medium thumbs up finds
        // the entry whose text is the plain one.
        const int row = EmojiTable::indexOf(variant);
        if (base.isEmpty()) {
            QCOMPARE(row, -1);
            return;
        }
        QVERIFY(row >= 0);
        const EmojiTable::Emoji &e = EmojiTable::all().at(row);
        QCOMPARE(e.text, base);
        // Five even for two people: of their 25 pairs of tones only the 5 equal ones are kept.
        QCOMPARE(e.tones.size(), 5);
        QVERIFY(e.tones.contains(variant));
        for (const auto &other : EmojiTable::all())
            QVERIFY2(!hasTone(other.text), qPrintable(other.name));
    }

    void tonesGoFromLightToDark()
    {
        const auto &e = EmojiTable::all().at(EmojiTable::indexOf(QStringLiteral("👍")));
        // The comparison minds the order, U+1F3FB first and U+1F3FF last. An emoji that takes no
        // tone has an empty list.
        QCOMPARE(e.tones,
                 (QStringList{QStringLiteral("👍🏻"), QStringLiteral("👍🏼"), QStringLiteral("👍🏽"),
                              QStringLiteral("👍🏾"), QStringLiteral("👍🏿")}));
        QVERIFY(EmojiTable::all().at(EmojiTable::indexOf(QStringLiteral("😀"))).tones.isEmpty());
    }

    void recentList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QStringList>("after");
        // Holds "0" to "27" with the newest first, so "27" is the oldest entry.
        QStringList full;
        for (int i = 0; i < 28; ++i)
            full << QString::number(i);
        QTest::newRow("first") << QStringList() << "a" << QStringList{"a"};
        QTest::newRow("newest first") << QStringList{"a", "b"} << "c" << QStringList{"c", "a", "b"};
        QTest::newRow("used again moves to the front")
            << QStringList{"a", "b", "c"} << "c" << QStringList{"c", "a", "b"};
        // "x" followed by "0" to "26" makes 28 again, and "27" is gone. In the next row "27"
        // itself is used, so it only moves to the front and nothing is lost.
        QTest::newRow("the 29th drops the oldest") << full << "x" << (QStringList{"x"} + full.mid(0, 27));
        QTest::newRow("a full list used again keeps 28") << full << "27" << (QStringList{"27"} + full.mid(0, 27));
        QTest::newRow("nothing") << QStringList{"a"} << "" << QStringList{"a"};
    }

    void recentList()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, used);
        QFETCH(QStringList, after);
        // pushed works on the list it is handed, so these rows leave the shared recent list empty
        // for the next test.
        QCOMPARE(EmojiRecent::pushed(before, used), after);
    }

    // The picker's recent tab, across a restart of the process.
    void recentTabAndItsPersistence()
    {
        EmojiPicker picker;
        picker.setCategory(EmojiTable::Recent);
        QCOMPARE(picker.count(), 0);
        const auto &smileys = EmojiTable::inCategory(EmojiTable::Smileys);
        // Thirty different picks are two more than fit, which leaves smileys 29 down to 2. The
        // toned thumb then pushes out 2, and picking 29 again only moves it ahead of the thumb.
        for (int i = 0; i < 30; ++i)
            picker.pick(EmojiTable::all().at(smileys.at(i)).text);
        picker.pick(QStringLiteral("👍🏽"));
        picker.pick(EmojiTable::all().at(smileys.at(29)).text);
        QCOMPARE(picker.count(), EmojiRecent::kMax);
        QStringList expected{EmojiTable::all().at(smileys.at(29)).text, QStringLiteral("👍🏽")};
        // The two entries above leave 26 places, filled by smileys 28 down to 3.
        for (int i = 28; expected.size() < EmojiRecent::kMax; --i)
            expected << EmojiTable::all().at(smileys.at(i)).text;
        QCOMPARE(cells(picker), expected);
        // A chosen tone is offered as it is, without tones of its own.
        QCOMPARE(picker.data(picker.index(1), EmojiPicker::TonesRole).toStringList(), QStringList());
        // The toned text is no row of the table, so its name has to come from its base.
        QCOMPARE(picker.data(picker.index(1), EmojiPicker::NameRole).toString(), QStringLiteral("thumbs up"));

        // The flush must come before the reset, so that the list is on disk when the state in
        // memory is dropped and the reload has something to read.
        LocalStorage::flush();
        LocalStorage::resetForTest();
        EmojiRecent::instance()->reload();
        QCOMPARE(EmojiRecent::instance()->list(), expected);
    }

    void searchAndTabs()
    {
        EmojiPicker picker;
        QCOMPARE(picker.category(), int(EmojiTable::Smileys));
        QCOMPARE(picker.count(), EmojiTable::inCategory(EmojiTable::Smileys).size());
        // The picker is still on the smileys tab while pizza belongs to food, so a keyword
        // searches across tabs, and without regard to case.
        picker.setKeyword(QStringLiteral("PIZZA"));
        QCOMPARE(cells(picker), QStringList{QStringLiteral("🍕")});
        // The keyword is cleared first, so that the rows below are those of the tab and not of a
        // search.
        picker.setKeyword(QString());
        picker.setCategory(EmojiTable::Flags);
        QCOMPARE(picker.textAt(0), EmojiTable::all().at(EmojiTable::inCategory(EmojiTable::Flags).first()).text);
        QCOMPARE(picker.data(picker.index(0), EmojiPicker::TonesRole).toStringList(), QStringList());
    }
};

// The test class is declared in this source file, so moc's output is included after it; without
// that its meta-object would be missing.
QTEST_MAIN(TestEmoji)
#include "tst_emoji.moc"
