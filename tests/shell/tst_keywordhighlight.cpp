/*
 * Checks literal keyword matching in two places: the splitting of a title into plain and
 * highlighted runs, and the colouring of a text document. Table rows hold a title, a keyword and
 * the expected runs; the test calls keywordSegments on them and joins the runs again. The document
 * test changes the keyword on one live highlighter and reads the colours back from the block
 * layouts after each change.
 */
#include "shell/KeywordHighlight_p.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// Makes the list usable as a test-data column; the macro must stand at global scope, outside the
// anonymous namespace.
Q_DECLARE_METATYPE(QList<TextSegment>)

namespace {
QList<TextSegment> segs(std::initializer_list<std::pair<const char *, bool>> parts)
{
    QList<TextSegment> out;
    for (const auto &[text, hl] : parts)
        out.append({QString::fromUtf8(text), hl});
    return out;
}
} // namespace

class TestKeywordHighlight : public QObject
{
    Q_OBJECT

private slots:
    void segments_data();
    void segments();
    void highlighterColoursEveryOccurrenceAcrossLines();
};

void TestKeywordHighlight::segments_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QList<TextSegment>>("expected");

    QTest::newRow("repeats") << "abcab"
                             << "ab" << segs({{"ab", true}, {"c", false}, {"ab", true}});
    QTest::newRow("case-sensitive") << "abcab"
                                    << "AB" << segs({{"abcab", false}});
    // The search goes on at index 2 after the match at 0, so the match at 1 is not reported;
    // touching matches stay two runs.
    QTest::newRow("overlaps resume behind the match") << "aaaa"
                                                      << "aa" << segs({{"aa", true}, {"aa", true}});
    QTest::newRow("odd overlap leaves the tail plain") << "aaa"
                                                       << "aa" << segs({{"aa", true}, {"a", false}});
    QTest::newRow("parenthesis is literal")
        << "f(x) = (y"
        << "(" << segs({{"f", false}, {"(", true}, {"x) = ", false}, {"(", true}, {"y", false}});
    QTest::newRow("dot is literal") << "a.b ab"
                                    << "." << segs({{"a", false}, {".", true}, {"b ab", false}});
    QTest::newRow("regex characters") << "1+1=2 [x]* 1+1"
                                      << "1+1" << segs({{"1+1", true}, {"=2 [x]* ", false}, {"1+1", true}});
    // After C++ escaping the title is a\d\d and the keyword \d, which as a regular expression
    // would look for digits.
    QTest::newRow("backslash") << "a\\d\\d"
                               << "\\d" << segs({{"a", false}, {"\\d", true}, {"\\d", true}});
    QTest::newRow("empty keyword") << "title"
                                   << "" << segs({{"title", false}});
    // An empty title gives an empty list, not one empty run.
    QTest::newRow("empty title") << ""
                                 << "x" << QList<TextSegment>{};
    QTest::newRow("whole title") << "Tom"
                                 << "Tom" << segs({{"Tom", true}});
    QTest::newRow("chinese") << "张三和张三丰"
                             << "张三" << segs({{"张三", true}, {"和", false}, {"张三", true}, {"丰", false}});
    QTest::newRow("markup stays text") << "<b>bold</b>"
                                       << "<b>" << segs({{"<b>", true}, {"bold</b>", false}});
}

void TestKeywordHighlight::segments()
{
    QFETCH(QString, title);
    QFETCH(QString, keyword);
    QFETCH(QList<TextSegment>, expected);
    const QList<TextSegment> got = keywordSegments(title, keyword);
    // Sizes come first: a failed QCOMPARE leaves the function, so the loop never reads past the
    // shorter list.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).text, expected.at(i).text);
        QCOMPARE(got.at(i).highlight, expected.at(i).highlight);
    }
    QString joined;
    for (const auto &s : got)
        joined += s.text;
    QCOMPARE(joined, title); // nothing lost or added
}

void TestKeywordHighlight::highlighterColoursEveryOccurrenceAcrossLines()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("ab (x) ab\n(x)ab"));
    KeywordHighlighter highlighter;
    highlighter.setColor(Qt::red);
    highlighter.setDocument(&doc);
    highlighter.setKeyword(QStringLiteral("(x)"));

    // Returns start and length of the red ranges, counted from the start of the block, not of the
    // document.
    const auto ranges = [&](int block) {
        QList<QPair<int, int>> out;
        for (const QTextLayout::FormatRange &r : doc.findBlockByNumber(block).layout()->formats()) {
            if (r.format.foreground().color() == Qt::red)
                out.append({r.start, r.length});
        }
        return out;
    };
    QCOMPARE(ranges(0), (QList<QPair<int, int>>{{3, 3}}));
    QCOMPARE(ranges(1), (QList<QPair<int, int>>{{0, 3}}));

    // The lists are compared whole, so the ranges of the former keyword must be gone as well. In
    // "ab (x) ab" the second match starts at 7.
    highlighter.setKeyword(QStringLiteral("ab"));
    QCOMPARE(ranges(0), (QList<QPair<int, int>>{{0, 2}, {7, 2}}));
    QCOMPARE(ranges(1), (QList<QPair<int, int>>{{3, 2}}));

    highlighter.setKeyword(QString());
    QVERIFY(ranges(0).isEmpty());
    QVERIFY(ranges(1).isEmpty());
}

QTEST_MAIN(TestKeywordHighlight)
#include "tst_keywordhighlight.moc"
