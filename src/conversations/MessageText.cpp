/*
 * Cuts message texts and tips into the runs that views draw, and decides what a tap on a link may
 * open. A text message passes through the link parser first and its other pieces through the tag
 * pattern; a tip is a JSON template whose placeholders become link spans. Both keep a running
 * offset, so a span starts where the one before it ended. Links are sorted by prefix, and the
 * application's own go to one shared handler. The highlighter colours spans by those offsets, so
 * document and spans must come from the same text.
 */
#include "conversations/MessageText.h"

#include "core/AppRouter.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/MyUrlLinkifier.h"
#include "shell/TextFolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextDocument>

#include <algorithm>

namespace {

TextSpan span(const QString &kind, const QString &text, const QString &url, qsizetype start)
{
    return {.kind = kind, .text = text, .url = url, .start = int(start), .length = int(text.size())};
}

// "@" and a name: up to the next blank or "@".
const QRegularExpression &tagRegex()
{
    // No blank is needed before the "@": "a@b" holds the tag "@b", and "@a@b" holds two. A lone
    // "@" matches nothing and stays plain text.
    static const QRegularExpression re(QStringLiteral(R"(@[^\s@]+)"));
    return re;
}

// Splits one link-free piece and moves `at` past all of it, ready for the next piece. With `at`
// 10, "hi @bob!" gives "hi " at 10 and the tag "@bob!" at 13, and leaves `at` at 18.
void appendTagged(const QString &text, qsizetype &at, QList<TextSpan> &out)
{
    qsizetype from = 0;
    auto it = tagRegex().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A tag at the very start, or right after another tag, has no text before it and adds no
        // empty run.
        if (m.capturedStart() > from)
            out.append(span(QStringLiteral("text"), text.mid(from, m.capturedStart() - from), {}, at + from));
        out.append(span(QStringLiteral("tag"), m.captured(), {}, at + m.capturedStart()));
        from = m.capturedEnd();
    }
    if (from < text.size())
        out.append(span(QStringLiteral("text"), text.mid(from), {}, at + from));
    at += text.size();
}

MessageText::AppLinkHandler &appLinkHandler()
{
    // Built on first use, so it does not depend on the order in which other files' statics are set
    // up.
    static MessageText::AppLinkHandler handler;
    return handler;
}

bool startsWith(const QString &text, const char *prefix)
{
    // UTF-8 matters here: one of the prefixes passed in is not ASCII.
    return text.startsWith(QString::fromUtf8(prefix), Qt::CaseInsensitive);
}

} // namespace

namespace MessageText {

QList<TextSpan> spans(const QString &text)
{
    QList<TextSpan> out;
    qsizetype at = 0;
    for (const LinkifyElement &e : MyUrlLinkifier::parseText(text)) {
        if (e.type == LinkifyElement::Type::Link) {
            // Drawn as written, scheme included.
            out.append(span(QStringLiteral("link"), e.source, e.url, at));
            // Counts the drawn text, not the address. The two can differ in length, and every
            // later span would shift.
            at += e.source.size();
        } else {
            appendTagged(e.text, at, out);
        }
    }
    return out;
}

// Content that is not a JSON object becomes a single text span. Otherwise a template "%a% joined"
// whose "a" has the text "Bob" gives the link "Bob" at 0 and the text " joined" at 3, when
// localisation leaves the words as they are.
QList<TextSpan> tipSpans(const QString &content, QString *joined)
{
    QList<TextSpan> out;
    QString all;
    auto add = [&](const QString &kind, const QString &text, const QString &link) {
        // The start is the length joined so far, so the span must be made before its text is
        // appended.
        out.append(span(kind, text, link, all.size()));
        all += text;
    };
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
    if (!doc.isObject()) {
        qCWarning(lcText).noquote() << "==========创建tip_text出错："
                                    << "not a JSON object";
        add(QStringLiteral("text"), lg(content), {});
    } else {
        const QJsonObject object = doc.object();
        // Localised before the placeholders are searched, so a translation may put them in another
        // order.
        const QString templ = lg(object.value(QStringLiteral("text")).toString());
        const QJsonObject params = object.value(QStringLiteral("params")).toObject();
        // A percent sign with no closing partner, as in "50% off", does not match and stays in the
        // text.
        static const QRegularExpression placeholder(QStringLiteral("%([a-zA-Z0-9_]+?)%"));
        qsizetype from = 0;
        auto it = placeholder.globalMatch(templ);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() > from)
                add(QStringLiteral("text"), templ.mid(from, m.capturedStart() - from), {});
            // A name missing from the params, or a value that is neither object nor string, leaves
            // both strings empty; the raw placeholder is not carried over.
            const QJsonValue p = params.value(m.captured(1));
            QString text, link;
            if (p.isObject()) {
                text = p.toObject().value(QStringLiteral("text")).toString();
                link = p.toObject().value(QStringLiteral("link")).toString();
            } else if (p.isString()) {
                text = p.toString();
            }
            add(QStringLiteral("link"), lg(text), link);
            from = m.capturedEnd();
        }
        if (from < templ.size())
            add(QStringLiteral("text"), templ.mid(from), {});
    }
    if (joined)
        *joined = all;
    return out;
}

QVariantList forViews(const QList<TextSpan> &spans)
{
    QVariantList out;
    out.reserve(spans.size());
    for (const TextSpan &s : spans)
        out.append(QVariant::fromValue(s));
    return out;
}

LinkTarget targetOf(const QString &url)
{
    if (startsWith(url, "http://") || startsWith(url, "https://") || startsWith(url, "www."))
        return LinkTarget::Web;
    if (isAppLink(url))
        return LinkTarget::App;
    return LinkTarget::None;
}

QString webAddress(const QString &url)
{
    return startsWith(url, "www.") ? QStringLiteral("http://") + url : url;
}

bool openLink(const QString &url)
{
    switch (targetOf(url)) {
    case LinkTarget::Web:
        return AppRouter::goToUrl(webAddress(url));
    case LinkTarget::App:
        return openAppLink(url);
    case LinkTarget::None:
        break;
    }
    return false;
}

bool openTipLink(const QString &link, bool fromService)
{
    // A peer can write anything into a tip; only the service's own tips may navigate.
    if (!fromService || link.isEmpty())
        return false;
    // True means only that the link was handed to the router; the outcome of the navigation is not
    // looked at.
    AppRouter::navigateTo(link);
    return true;
}

void setAppLinkHandler(AppLinkHandler handler)
{
    appLinkHandler() = std::move(handler);
}

bool isAppLink(const QString &link)
{
    return startsWith(link, "quessa://") || startsWith(link, "#mp://") || startsWith(link, "#小程序://");
}

bool openAppLink(const QString &link)
{
    if (const auto &handler = appLinkHandler())
        return handler(link);
    qCInfo(lcText) << "no handler for application links yet";
    return false;
}

QString graphemePrefix(const QString &text, int maxUnits)
{
    return TextFolder::graphemePrefix(text, maxUnits);
}

QString dropLastGrapheme(const QString &text)
{
    return TextFolder::dropLastGrapheme(text);
}

} // namespace MessageText

QVariantList TipText::qmlSpans() const
{
    return MessageText::forViews(spans);
}

TipText MessageTextQml::tip(const QString &content) const
{
    TipText tip;
    tip.spans = MessageText::tipSpans(content, &tip.text);
    return tip;
}

TextSpan MessageTextQml::spanAt(const QVariantList &spans, int position) const
{
    // A span's end is exclusive: with spans 0 to 3 and 3 to 8, position 3 belongs to the second.
    for (const QVariant &v : spans) {
        const TextSpan s = v.value<TextSpan>();
        if (s.contains(position))
            return s;
    }
    return {};
}

QString MessageTextQml::selectedOrWhole(const QString &text, int start, int end) const
{
    if (start == end)
        return text;
    // A selection may run backwards: start 7 and end 3 give the four units from 3.
    return text.mid(qMin(start, end), qAbs(end - start));
}

// Reads the owner's colour and spans afresh on each pass, so a change needs only a rehighlight. It
// holds a bare pointer to the owner, whose destructor therefore deletes it.
class SpanHighlighter::Highlighter : public QSyntaxHighlighter
{
public:
    Highlighter(SpanHighlighter *owner, QTextDocument *doc) : QSyntaxHighlighter(doc), m_owner(owner) {}

protected:
    void highlightBlock(const QString &text) override
    {
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + int(text.size());
        QTextCharFormat format;
        format.setForeground(m_owner->m_color);
        for (const TextSpan &s : std::as_const(m_owner->m_typed)) {
            if (s.isPlain())
                continue;
            // Span offsets count from the start of the text, setFormat from the start of the
            // block. For a block at 10 with 20 units, a span from 5 to 15 is cut to 10 to 15 and
            // colours 0 to 5 of the block.
            const int from = qMax(s.start, blockStart), to = qMin(s.start + s.length, blockEnd);
            if (from < to)
                setFormat(from - blockStart, to - from, format);
        }
    }

private:
    SpanHighlighter *m_owner;
};

SpanHighlighter::SpanHighlighter(QObject *parent) : QObject(parent) {}

SpanHighlighter::~SpanHighlighter()
{
    // The document may outlive this object and would go on calling a highlighter with a dead
    // owner. If the document went first, the pointer is already null.
    delete m_highlighter.data();
}

void SpanHighlighter::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    // A highlighter belongs to the document it was made for; apply() makes one for the new
    // document if it is needed.
    delete m_highlighter.data();
    m_highlighter = nullptr;
    apply();
    emit documentChanged();
}

void SpanHighlighter::setSpans(const QVariantList &spans)
{
    m_spans = spans;
    m_typed.clear();
    for (const QVariant &v : spans)
        m_typed.append(v.value<TextSpan>());
    apply();
    emit spansChanged();
}

QColor SpanHighlighter::linkColor() const
{
    return m_color;
}

void SpanHighlighter::setLinkColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    apply();
    emit linkColorChanged();
}

// Runs after each change of document, spans or colour, in whichever order they arrive. A
// highlighter once made is kept even when the new spans are all plain, because the pass below must
// clear the old colours.
void SpanHighlighter::apply()
{
    // Text with nothing to colour gets no highlighter: every pass over the document
    // lays it out again, for each row of a long chat.
    if (!m_highlighter) {
        const bool coloured =
            std::any_of(m_typed.cbegin(), m_typed.cend(), [](const TextSpan &s) { return !s.isPlain(); });
        if (!m_document || !coloured)
            return;
        m_highlighter = new Highlighter(this, m_document->textDocument());
    }
    // Also settles the pass the highlighter schedules for itself.
    m_highlighter->rehighlight();
}
