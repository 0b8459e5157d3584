#include "shell/TextFolder.h"

#include <QJSEngine>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

TextFolder *TextFolder::create(QQmlEngine *, QJSEngine *)
{
    static TextFolder *const self = new TextFolder;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

int TextFolder::lineCount(const QString &text, const QFont &font, qreal width)
{
    int lines = 0;
    // Each paragraph wraps on its own, as the text views do.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int here = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(qMax<qreal>(width, 1));
            ++here;
        }
        layout.endLayout();
        lines += qMax(here, 1);
    }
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

QVariantMap TextFolder::fold(const QString &text, const QFont &font, qreal width, int maxLines, const QString &suffix)
{
    QVariantMap out{{QStringLiteral("overflows"), false}, {QStringLiteral("folded"), text}};
    if (maxLines <= 0 || lineCount(text, font, width) <= maxLines)
        return out;
    const auto lines = [&](const QString &prefix) { return lineCount(prefix + suffix, font, width); };

    // Grow a prefix in widening steps until, with the suffix, it spills onto one more line.
    QString prefix;
    int step = 1;
    int misses = 0;
    while (lines(prefix) != maxLines + 1) {
        if (prefix.size() + step > text.size()) {
            if (++misses >= 11 || step < 1)
                break;
            step /= 2;
            continue;
        }
        QString longer = graphemePrefix(text, int(prefix.size()) + step);
        if (longer.size() <= prefix.size()) {
            // The step ends inside one long cluster: take the whole cluster.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            finder.setPosition(prefix.size());
            const qsizetype next = finder.toNextBoundary();
            longer = text.left(next < 0 ? text.size() : next);
        }
        prefix = longer;
        step += 4;
    }
    // Then shrink it, a grapheme at a time, until it fits the lines exactly.
    while (!prefix.isEmpty() && lines(prefix) != maxLines)
        prefix = dropLastGrapheme(prefix);
    out.insert(QStringLiteral("overflows"), true);
    out.insert(QStringLiteral("folded"), prefix + QStringLiteral("..."));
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
