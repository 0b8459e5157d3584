/*
 * Checks how MyUrlLinkifier cuts message text into a list of text and link elements. Each data row
 * pairs an input with the expected lines; parsesText() runs the parser and describe() flattens its
 * elements into the same line format, so a wrong kind, order, address or display text shows up as
 * a plain string difference. The remaining tests cover empty input, a mixed element list given to
 * parse(), and a very long message. They share no state and can run in any order.
 */
#include "core/MyUrlLinkifier.h"

#include <QTest>

namespace {

// One line per element: "text:<text>" or "link:<url> | <display>"; other kinds by name.
QStringList describe(const QList<LinkifyElement> &elements)
{
    QStringList out;
    for (const LinkifyElement &e : elements) {
        switch (e.type) {
        case LinkifyElement::Type::Text:
            out << QStringLiteral("text:") + e.text;
            break;
        // A differing source adds a line of its own, which makes the list longer than expected and
        // prints the offending value in the failure.
        case LinkifyElement::Type::Link:
            // The source is always the link as written, which is also what a tap opens.
            if (e.source != e.url)
                out << QStringLiteral("BAD SOURCE:") + e.source;
            // The two-argument arg() fills both markers in a single pass. Chained calls would also
            // replace a "%2" inside the address, for instance in an encoded "%2F".
            out << QStringLiteral("link:%1 | %2").arg(e.url, e.displayText);
            break;
        case LinkifyElement::Type::Other:
            out << QStringLiteral("other:") + e.kind;
            break;
        }
    }
    return out;
}

} // namespace

class TestLinkifier : public QObject
{
    Q_OBJECT

private slots:
    void parsesText_data();
    void parsesText();
    void emptyTextGivesNoElements();
    void passesOtherElementsThrough();
    void longTextWithoutLinks();
};

// Text pieces are not merged: a full stop taken off a link is an element of its own, followed by
// the rest of the text. In the first row that gives "text:." and then "text: And more".
void TestLinkifier::parsesText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("link with full stop inside a sentence")
        << QStringLiteral("see https://example.com/a?b=1. And more")
        << QStringList{"text:see ", "link:https://example.com/a?b=1 | example.com/a?b=1", "text:.", "text: And more"};
    QTest::newRow("plain text unchanged")
        << QStringLiteral("nothing to see here") << QStringList{"text:nothing to see here"};
    QTest::newRow("http link alone") << QStringLiteral("http://a.org") << QStringList{"link:http://a.org | a.org"};
    // The address keeps its "www" form; no scheme is added to it.
    QTest::newRow("www with dot") << QStringLiteral("go www.example.com now")
                                  << QStringList{"text:go ", "link:www.example.com | www.example.com", "text: now"};
    // "www" followed by anything but a dot is ordinary text.
    QTest::newRow("www without dot") << QStringLiteral("wwwexample.com") << QStringList{"text:wwwexample.com"};
    QTest::newRow("www then dot later") << QStringLiteral("wwwx.com www-y.com")
                                        << QStringList{"text:wwwx.com www-y.com"};
    QTest::newRow("capital prefix keeps its scheme")
        << QStringLiteral("HTTPS://Example.COM/X") << QStringList{"link:HTTPS://Example.COM/X | HTTPS://Example.COM/X"};
    QTest::newRow("capital www") << QStringLiteral("WWW.EXAMPLE.COM")
                                 << QStringList{"link:WWW.EXAMPLE.COM | WWW.EXAMPLE.COM"};
    QTest::newRow("display drops the first scheme anywhere")
        << QStringLiteral("www.a.com/?r=https://b.com")
        << QStringList{"link:www.a.com/?r=https://b.com | www.a.com/?r=b.com"};
    // The "!" is not a link character, so the link ends before it and the mark becomes text.
    QTest::newRow("backslash and hash are link characters")
        << QStringLiteral("https://a.com/x\\y#frag!")
        << QStringList{"link:https://a.com/x\\y#frag | a.com/x\\y#frag", "text:!"};
    QTest::newRow("only one final dot taken off")
        << QStringLiteral("https://a.com..") << QStringList{"link:https://a.com. | a.com.", "text:."};
    QTest::newRow("scheme without address") << QStringLiteral("http:// nothing") << QStringList{"text:http:// nothing"};
    // A quessa address keeps its scheme in the display text, unlike http and https ones, but loses
    // a final full stop in the same way.
    QTest::newRow("app link with full stop")
        << QStringLiteral("quessa://user/info/42.")
        << QStringList{"link:quessa://user/info/42 | quessa://user/info/42", "text:."};
    QTest::newRow("mini program latin title ends at space")
        << QStringLiteral("#mp://Game center/12") << QStringList{"link:#mp://Game | #mp://Game", "text: center/12"};
    QTest::newRow("mini program chinese title and id")
        << QStringLiteral("打开 #mp://小游戏/abc123 吧")
        << QStringList{"text:打开 ", "link:#mp://小游戏/abc123 | #mp://小游戏/abc123", "text: 吧"};
    QTest::newRow("mini program chinese prefix")
        << QStringLiteral("#小程序://商城/x9") << QStringList{"link:#小程序://商城/x9 | #小程序://商城/x9"};
    QTest::newRow("mini program title with space")
        << QStringLiteral("#mp:// 好 玩/id7") << QStringList{"link:#mp:// 好 玩/id7 | #mp:// 好 玩/id7"};
    QTest::newRow("mini program without id") << QStringLiteral("#mp://小游戏") << QStringList{"text:#mp://小游戏"};
    // An id needs at least one link character right after the slash. Here a space follows, so the
    // whole input stays text.
    QTest::newRow("mini program slash without link character")
        << QStringLiteral("#mp://小游戏/ 好") << QStringList{"text:#mp://小游戏/ 好"};
    // The title of the second form stays on one line.
    QTest::newRow("mini program title does not cross a line break")
        << QStringLiteral("#mp://小游戏\n/abc") << QStringList{"text:#mp://小游戏\n/abc"};
    QTest::newRow("mini program title does not cross a carriage return")
        << QStringLiteral("#mp://小游戏\r\n/abc") << QStringList{"text:#mp://小游戏\r\n/abc"};
    // The first title fails at its line break, yet the search goes on and finds the second one.
    // Everything before that, line break included, forms a single text element.
    QTest::newRow("later mini program on the next line")
        << QStringLiteral("#mp://小游戏\nsee #mp://别的/x1")
        << QStringList{"text:#mp://小游戏\nsee ", "link:#mp://别的/x1 | #mp://别的/x1"};
    QTest::newRow("several links in order")
        << QStringLiteral("a https://x.com b www.y.org c #mp://游戏/1")
        << QStringList{"text:a ",  "link:https://x.com | x.com",      "text: b ", "link:www.y.org | www.y.org",
                       "text: c ", "link:#mp://游戏/1 | #mp://游戏/1"};
    QTest::newRow("adjacent links") << QStringLiteral("http://a.com http://b.com")
                                    << QStringList{"link:http://a.com | a.com", "text: ", "link:http://b.com | b.com"};
    QTest::newRow("line break stays in the lead") << QStringLiteral("first line\nhttps://x.com")
                                                  << QStringList{"text:first line\n", "link:https://x.com | x.com"};
}

void TestLinkifier::parsesText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(MyUrlLinkifier::parseText(text)), expected);
}

void TestLinkifier::emptyTextGivesNoElements()
{
    // A null string gives an empty list, not one element with empty text.
    QVERIFY(MyUrlLinkifier::parseText(QString()).isEmpty());
}

// The text of the "other" element looks like an address on purpose: parse() may split text
// elements only, and has to carry this one over as it is.
void TestLinkifier::passesOtherElementsThrough()
{
    LinkifyElement tag;
    tag.type = LinkifyElement::Type::Other;
    tag.kind = QStringLiteral("usertag");
    tag.text = QStringLiteral("https://not-a-link.example"); // never looked at

    const QList<LinkifyElement> in{LinkifyElement::makeText(QStringLiteral("hi www.a.com")), tag,
                                   LinkifyElement::makeText(QStringLiteral("bye"))};
    const QList<LinkifyElement> out = MyUrlLinkifier::parse(in);
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the
    // commas inside the braces.
    QCOMPARE(describe(out), (QStringList{"text:hi ", "link:www.a.com | www.a.com", "other:usertag", "text:bye"}));
    // describe() prints only the kind of such an element, so the comparison with the original
    // covers its other fields. Its index moved from 1 to 2 because the first text became two
    // elements.
    QCOMPARE(out.at(2), tag);
}

void TestLinkifier::longTextWithoutLinks()
{
    // A long message comes back whole: no regex limit may turn it into a partial result.
    // Every line holds a title that would find a "/" only on a later line.
    const QString firstLine = QStringLiteral("word #mp://标题 \n").repeated(2000);
    // The lead is 2000 lines of 15 characters, 30,000 in all, and each line starts a title that
    // fails. They all have to end up in one text element in front of the single real link.
    const QList<LinkifyElement> out = MyUrlLinkifier::parseText(firstLine + QStringLiteral("https://end.com"));
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0).text, firstLine);
    QCOMPARE(out.at(1).url, QStringLiteral("https://end.com"));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestLinkifier)
#include "tst_linkifier.moc"
