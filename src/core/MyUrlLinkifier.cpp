#include "core/MyUrlLinkifier.h"

#include <QRegularExpression>

namespace {

// Group 1 is the text before the link, group 2 the link: a prefix followed by link
// characters, or a mini-program prefix, a title up to a "/" on the same line, and an id.
// "www" counts only with its dot.
const QRegularExpression &looseUrlRegex()
{
    static const QRegularExpression re(
        QStringLiteral(
            R"(^(.*?)((((https?:\/\/)|(www\.)|(quessa:\/\/)|(#mp:\/\/)|(#小程序:\/\/))[-a-zA-Z0-9@:%._\+~#=/\\?&]+))"
            R"(|(((#mp:\/\/)|(#小程序:\/\/))([^\r\n]*?)\/[-a-zA-Z0-9@:%._\+~#=/\\?&]+)))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

QString withoutFirstHttpScheme(const QString &link)
{
    // Only the lower-case form is dropped; "HTTPS://" stays as written.
    static const QRegularExpression scheme(QStringLiteral("https?://"));
    const QRegularExpressionMatch m = scheme.match(link);
    if (!m.hasMatch())
        return link;
    QString display = link;
    display.remove(m.capturedStart(), m.capturedLength());
    return display;
}

void splitText(const LinkifyElement &element, QList<LinkifyElement> &out)
{
    const QRegularExpression &re = looseUrlRegex();
    QString remaining = element.text;
    bool first = true;
    while (true) {
        const QRegularExpressionMatch m = re.match(remaining);
        if (!m.hasMatch()) {
            // The element itself when it holds no link, otherwise the text after the last one.
            if (first)
                out.append(element);
            else
                out.append(LinkifyElement::makeText(remaining));
            return;
        }
        first = false;
        const QString lead = m.captured(1);
        QString link = m.captured(2);
        // The match is anchored, so what follows it is the rest.
        remaining = remaining.mid(m.capturedEnd(0));

        if (!lead.isEmpty())
            out.append(LinkifyElement::makeText(lead));
        const bool endsWithDot = link.endsWith(QLatin1Char('.'));
        if (endsWithDot)
            link.chop(1);
        out.append(LinkifyElement::makeLink(link, withoutFirstHttpScheme(link), link));
        if (endsWithDot)
            out.append(LinkifyElement::makeText(QStringLiteral(".")));
        if (remaining.isEmpty())
            return;
    }
}

} // namespace

LinkifyElement LinkifyElement::makeText(const QString &text)
{
    LinkifyElement e;
    e.type = Type::Text;
    e.text = text;
    return e;
}

LinkifyElement LinkifyElement::makeLink(const QString &url, const QString &displayText, const QString &source)
{
    LinkifyElement e;
    e.type = Type::Link;
    e.url = url;
    e.displayText = displayText;
    e.source = source;
    return e;
}

QList<LinkifyElement> MyUrlLinkifier::parse(const QList<LinkifyElement> &elements)
{
    QList<LinkifyElement> out;
    out.reserve(elements.size());
    for (const LinkifyElement &element : elements) {
        if (element.type != LinkifyElement::Type::Text) {
            out.append(element);
            continue;
        }
        splitText(element, out);
    }
    return out;
}

QList<LinkifyElement> MyUrlLinkifier::parseText(const QString &text)
{
    if (text.isEmpty())
        return {};
    return parse({LinkifyElement::makeText(text)});
}
