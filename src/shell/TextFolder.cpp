#include "shell/TextFolder.h"

#include <QJSEngine>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

TextFolder *TextFolder::create(QQmlEngine *, QJSEngine *)
{
    static TextFolder *const self = new TextFolder;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

namespace {

// Lines one paragraph takes, wrapped as the text views wrap it.
int paragraphLines(const QString &paragraph, const QFont &font, qreal width)
{
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(width, 1));
        ++lines;
    }
    layout.endLayout();
    return qMax(lines, 1);
}

} // namespace

int TextFolder::lineCount(const QString &text, const QFont &font, qreal width)
{
    int lines = 0;
    // Each paragraph wraps on its own, as the text views do.
    for (const QString &paragraph : text.split(QLatin1Char('\n')))
        lines += paragraphLines(paragraph, font, width);
    return lines;
}

QString TextFolder::graphemePrefix(const QString &text, int maxUnits)
{
    if (maxUnits >= text.size())
        return text;
    if (maxUnits <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(maxUnits);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(qMax<qsizetype>(0, finder.position()));
}

QString TextFolder::dropLastGrapheme(const QString &text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    return text.left(qMax<qsizetype>(0, finder.toPreviousBoundary()));
}

TextFold TextFolder::fold(const QString &text, const QFont &font, qreal width, int maxLines, const QString &suffix)
{
    TextFold out{false, text};
    if (maxLines <= 0)
        return out;

    // Paragraphs wrap on their own, so a prefix takes the lines of the whole paragraphs
    // before it plus those of its last paragraph with the suffix: each paragraph is laid
    // out once, and a trial lays out only the paragraph it ends in. Paragraphs past the
    // first that ends beyond maxLines cannot hold the cut.
    QList<qsizetype> starts;
    QList<int> linesBefore;
    int total = 0;
    qsizetype from = 0;
    while (total <= maxLines && from <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        starts << from;
        linesBefore << total;
        total += paragraphLines(text.mid(from, end - from), font, width);
        from = end + 1;
    }
    if (total <= maxLines)
        return out;
    const qsizetype last = std::min(from - 1, text.size()); // the end of the paragraph that spills over

    // The cut falls on a grapheme boundary: those up to the end of that paragraph.
    QList<qsizetype> cuts{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && at <= last; at = finder.toNextBoundary())
        cuts << at;
    const auto fits = [&](qsizetype cut) {
        const qsizetype i = std::upper_bound(starts.cbegin(), starts.cend(), cut) - starts.cbegin() - 1;
        return linesBefore[i] + lineCount(text.mid(starts[i], cut - starts[i]) + suffix, font, width) <= maxLines;
    };

    // The lines grow with the prefix: the longest prefix that fits, by halving.
    qsizetype lo = -1, hi = cuts.size(); // cuts[lo] fits, cuts[hi] does not
    while (hi - lo > 1) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (fits(cuts[mid]))
            lo = mid;
        else
            hi = mid;
    }
    out.overflows = true;
    out.folded = text.left(lo < 0 ? 0 : cuts[lo]) + QStringLiteral("...");
    return out;
}

class TailHighlighter::Highlighter : public QSyntaxHighlighter
{
public:
    Highlighter(TailHighlighter *owner, QTextDocument *doc) : QSyntaxHighlighter(doc), m_owner(owner) {}

protected:
    void highlightBlock(const QString &text) override
    {
        const int total = document()->characterCount() - 1; // without the final paragraph mark
        const int from = total - m_owner->m_length;
        const int start = currentBlock().position();
        const int end = start + int(text.size());
        if (m_owner->m_length <= 0 || end <= from)
            return;
        QTextCharFormat format;
        format.setForeground(m_owner->m_color);
        const int a = qMax(from, start);
        setFormat(a - start, end - a, format);
    }

private:
    TailHighlighter *m_owner;
};

TailHighlighter::~TailHighlighter()
{
    delete m_highlighter.data();
}

void TailHighlighter::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    delete m_highlighter.data();
    m_highlighter = document ? new Highlighter(this, document->textDocument()) : nullptr;
    emit changed();
}

void TailHighlighter::setLength(int length)
{
    if (m_length == length)
        return;
    m_length = length;
    if (m_highlighter)
        m_highlighter->rehighlight();
    emit changed();
}

void TailHighlighter::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    if (m_highlighter)
        m_highlighter->rehighlight();
    emit changed();
}
