/*
 * Splits text into keyword hits and plain runs, and uses that one scan both to colour a text
 * document and to hand the runs to QML. The highlighter scans the whole document's text, keeps the
 * hits as ranges in document positions, and each block then colours the part of them that falls
 * inside it. A new keyword drops the kept ranges, while changed text is noticed by comparison.
 */
#include "shell/KeywordHighlight_p.h"

#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

QList<TextSegment> keywordSegments(const QString &title, const QString &keyword)
{
    QList<TextSegment> out;
    // Must be handled before the loop: an empty keyword would match at `from` with size 0, so the
    // scan would never advance.
    if (keyword.isEmpty()) {
        if (!title.isEmpty())
            out.append({title, false});
        return out;
    }
    qsizetype from = 0;
    while (from < title.size()) {
        const qsizetype at = title.indexOf(keyword, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        if (at > from)
            out.append({title.mid(from, at - from), false});
        out.append({keyword, true});
        // With title "abcabx" and keyword "ab" the hits are at 0 and 3, giving "ab", "c", "ab" and
        // the tail "x".
        from = at + keyword.size();
    }
    if (from < title.size())
        out.append({title.mid(from), false});
    return out;
}

KeywordHighlighter::KeywordHighlighter(QObject *parent) : QSyntaxHighlighter(parent) {}

void KeywordHighlighter::setTextDocument(QQuickTextDocument *doc)
{
    if (doc == m_quickDocument)
        return;
    m_quickDocument = doc;
    setDocument(doc ? doc->textDocument() : nullptr);
    emit changed();
}

void KeywordHighlighter::setKeyword(const QString &k)
{
    if (k == m_keyword)
        return;
    m_keyword = k;
    m_rangesValid = false;
    rehighlight();
    emit changed();
}

void KeywordHighlighter::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    rehighlight();
    emit changed();
}

void KeywordHighlighter::highlightBlock(const QString &text)
{
    // Setting no format leaves the block plain, so clearing the keyword also removes the old
    // colour.
    if (m_keyword.isEmpty() || !document())
        return;
    const QString full = document()->toPlainText();
    // A rehighlight visits block after block, so the scan runs again only when the text or keyword
    // has changed.
    if (!m_rangesValid || full != m_rangesFor) {
        m_rangesFor = full;
        m_rangesValid = true;
        m_ranges.clear();
        int pos = 0;
        for (const TextSegment &s : keywordSegments(full, m_keyword)) {
            if (s.highlight)
                m_ranges.append({pos, int(s.text.size())});
            pos += int(s.text.size());
        }
    }
    QTextCharFormat format;
    format.setForeground(m_color);
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    for (const auto &[start, length] : std::as_const(m_ranges)) {
        // Clips the range to this block, since setFormat counts from the block's start. A block at
        // 10 to 20 and a range of 5 from 8 give s = 10, e = 13, so 3 characters from 0.
        const int s = std::max(start, blockStart);
        const int e = std::min(start + length, blockEnd);
        if (s < e)
            setFormat(s - blockStart, e - s, format);
    }
}

QVariantList KeywordHighlighter::highlightedRanges() const
{
    QVariantList out;
    if (!document())
        return out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (const QTextLayout::FormatRange &r : b.layout()->formats()) {
            // Only runs in the current colour count as keyword hits.
            if (r.format.foreground().color() == m_color)
                out << b.position() + r.start << r.length;
        }
    }
    return out;
}

QVariantList TextHighlight::segments(const QString &title, const QString &keyword) const
{
    QVariantList out;
    for (const TextSegment &s : keywordSegments(title, keyword))
        out.append(QVariantMap{{QStringLiteral("text"), s.text}, {QStringLiteral("highlight"), s.highlight}});
    return out;
}
