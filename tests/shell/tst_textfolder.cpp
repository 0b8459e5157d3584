// Folding a text to a number of lines: nothing folds when it fits, a fold fills exactly
// the lines with its suffix, no cut splits a surrogate pair or a cluster, and the fold
// by halving cuts where the earlier one (a layout per grapheme dropped) did.

#include "shell/TextFolder.h"

#include <QFont>
#include <QGuiApplication>
#include <QTest>
#include <QTextBoundaryFinder>

namespace {

// The earlier fold, kept as the reference: grow a prefix in widening steps until it
// spills onto one more line, then drop a grapheme at a time until it fills the lines.
QString stepwiseFold(const QString &text, const QFont &font, qreal width, int maxLines, const QString &suffix)
{
    // A limit of 0 or below switches folding off; a text that fits is returned as it is, without
    // dots.
    if (maxLines <= 0 || TextFolder::lineCount(text, font, width) <= maxLines)
        return text;
    // Measured with the whole suffix, so that the label has room on the last line although the
    // returned text ends in dots alone.
    const auto lines = [&](const QString &prefix) { return TextFolder::lineCount(prefix + suffix, font, width); };
    QString prefix;
    int step = 1;
    int misses = 0;
    // Looks for exactly one line too many. A step that skips this count does not end the loop; the
    // surplus is then removed by the drop loop below.
    while (lines(prefix) != maxLines + 1) {
        if (prefix.size() + step > text.size()) {
            // Misses add up over the whole loop. A step halved to 0 passes the size test, is
            // widened to one grapheme below and becomes 4 again, so at the end of the text it is
            // the count of 11 that ends the loop.
            if (++misses >= 11 || step < 1)
                break;
            step /= 2;
            continue;
        }
        QString longer = TextFolder::graphemePrefix(text, int(prefix.size()) + step);
        // A step can end inside the next grapheme, as 1 does for an emoji of two units, and bring
        // no gain; then one whole grapheme is taken so that the loop moves on.
        if (longer.size() <= prefix.size()) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(prefix.size());
            const qsizetype next = finder.toNextBoundary();
            longer = text.left(next < 0 ? text.size() : next);
        }
        prefix = longer;
        step += 4;
    }
    // Compares for equality, so a prefix is kept only when it fills the limit exactly; if none
    // does, the result is the dots alone.
    while (!prefix.isEmpty() && lines(prefix) != maxLines)
        prefix = TextFolder::dropLastGrapheme(prefix);
    return prefix + QStringLiteral("...");
}

QFont testFont()
{
    QFont font;
    // Pixels, not points, keep the size independent of the screen's resolution. The family is the
    // default one, so the tests measure lines instead of naming fixed cuts.
    font.setPixelSize(14);
    return font;
}

// Words added until the text takes exactly `lines` lines at `width`.
QString wordsFilling(int lines, qreal width)
{
    QString text = QStringLiteral("fill");
    // Ends with the longest such text: one more word would take a further line, which gives a row
    // on either side of the limit.
    while (TextFolder::lineCount(text + QStringLiteral(" fill"), testFont(), width) <= lines)
        text += QStringLiteral(" fill");
    return text;
}

} // namespace

// fold() checks the properties of a single cut; sameCutAsStepwise() compares whole results with
// stepwiseFold over several widths and limits.
class TestTextFolder : public QObject
{
    Q_OBJECT

private slots:
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<bool>("overflows");
        const QString words = QStringLiteral("word ").repeated(200);
        const QString faces = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(300);
        const QString accents = QString::fromUtf8("e\xCC\x81").repeated(300);
        QTest::newRow("fits") << "short" << 5 << false;
        QTest::newRow("limit 0 never folds") << words << 0 << false;
        QTest::newRow("words") << words << 5 << true;
        QTest::newRow("one line") << words << 1 << true;
        QTest::newRow("emoji, two units each") << faces << 3 << true;
        QTest::newRow("combining accents") << accents << 3 << true;
    }

    void fold()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(bool, overflows);
        const QFont font = testFont();
        const qreal width = 200;
        const QString suffix = QStringLiteral("... Expand");
        const TextFold r = TextFolder::fold(text, font, width, maxLines, suffix);
        QCOMPARE(r.overflows, overflows);
        const QString folded = r.folded;
        if (!overflows) {
            QCOMPARE(folded, text);
            return;
        }
        QVERIFY(folded.endsWith(QStringLiteral("...")));
        const QString prefix = folded.chopped(3);
        QVERIFY(text.startsWith(prefix));
        QVERIFY(!prefix.isEmpty());
        // Reading back() relies on the check for empty above. A high surrogate here would mean
        // that half a pair was kept.
        QVERIFY(!prefix.back().isHighSurrogate());
        // Cutting again at the same length must change nothing, which shows that the prefix ends
        // on a grapheme boundary.
        QCOMPARE(TextFolder::graphemePrefix(text, int(prefix.size())), prefix);
        // With its label the fold fills exactly the lines.
        QCOMPARE(TextFolder::lineCount(prefix + suffix, font, width), maxLines);
    }

    // Every width and line limit of the row, against the earlier fold.
    void sameCutAsStepwise_data()
    {
        QTest::addColumn<QString>("text");
        const auto u = [](const char *utf8) { return QString::fromUtf8(utf8); };
        QTest::newRow("words") << QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(12);
        QTest::newRow("one unbreakable word") << QString(300, QLatin1Char('a'));
        QTest::newRow("long word after short ones") << QStringLiteral("see ") + QString(200, QLatin1Char('x')) + QStringLiteral(" end");
        QTest::newRow("CJK") << u("\xE4\xB8\xAD\xE6\x96\x87\xE6\xB6\x88\xE6\x81\xAF\xE3\x80\x82").repeated(40);
        QTest::newRow("CJK with latin") << u("\xE4\xBD\xA0\xE5\xA5\xBD hello \xE4\xB8\x96\xE7\x95\x8C ").repeated(20);
        QTest::newRow("emoji") << u("\xF0\x9F\x98\x80").repeated(150);
        QTest::newRow("family and flags") << u("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                                              "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 ok ")
                                                .repeated(20);
        QTest::newRow("Arabic") << u("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD9\x83\xD9\x85 ").repeated(30);
        QTest::newRow("Hebrew and digits") << u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123 ").repeated(30);
        QTest::newRow("combining accents, one word") << u("e\xCC\x81\xCC\xA3").repeated(150);
        QTest::newRow("paragraphs") << QStringLiteral("line one\nline two is longer than that\n\nfour\r\nfive ").repeated(6);
        // At width 200 and limit 3 this row just fits and the next is one word too long; at the
        // other widths and at limit 1 they are ordinary texts.
        QTest::newRow("exactly three lines at 200") << wordsFilling(3, 200);
        QTest::newRow("three lines and a word at 200") << wordsFilling(3, 200) + QStringLiteral(" fill");
    }

    void sameCutAsStepwise()
    {
        QFETCH(QString, text);
        const QFont font = testFont();
        const QString suffix = QStringLiteral("... Expand");
        for (const qreal width : {60.0, 97.0, 200.0}) {
            for (const int maxLines : {1, 3}) {
                const TextFold r = TextFolder::fold(text, font, width, maxLines, suffix);
                const QString expected = stepwiseFold(text, font, width, maxLines, suffix);
                QVERIFY2(r.folded == expected,
                         qPrintable(QStringLiteral("width %1, %2 lines: %3 | %4")
                                        .arg(width)
                                        .arg(maxLines)
                                        .arg(r.folded, expected)));
                // stepwiseFold returns the text unchanged only when it fits, so a difference
                // stands for overflow.
                QCOMPARE(r.overflows, expected != text);
            }
        }
    }
};

QTEST_MAIN(TestTextFolder)
#include "tst_textfolder.moc"
