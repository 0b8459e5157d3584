// Folding a text to a number of lines: nothing folds when it fits, a fold fills exactly
// the lines with its suffix, and no cut splits a surrogate pair or a cluster.

#include "shell/TextFolder.h"

#include <QFont>
#include <QGuiApplication>
#include <QTest>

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
        QFont font;
        font.setPixelSize(14);
        const qreal width = 200;
        const QString suffix = QStringLiteral("... Expand");
        const QVariantMap r = TextFolder::fold(text, font, width, maxLines, suffix);
        QCOMPARE(r.value("overflows").toBool(), overflows);
        const QString folded = r.value("folded").toString();
        if (!overflows) {
            QCOMPARE(folded, text);
            return;
        }
        QVERIFY(folded.endsWith(QStringLiteral("...")));
        const QString prefix = folded.chopped(3);
        QVERIFY(text.startsWith(prefix));
        QVERIFY(!prefix.isEmpty());
        QVERIFY(!prefix.back().isHighSurrogate());
        QCOMPARE(TextFolder::graphemePrefix(text, int(prefix.size())), prefix);
        // With its label the fold fills exactly the lines.
        QCOMPARE(TextFolder::lineCount(prefix + suffix, font, width), maxLines);
    }
};

QTEST_MAIN(TestTextFolder)
#include "tst_textfolder.moc"
