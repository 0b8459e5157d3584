#pragma once

#include <QList>
#include <QString>

// One run of a message text as the detection chain sees it.
struct LinkifyElement
{
    enum class Type { Text, Link, Other };

    Type type = Type::Text;
    QString text;        // Text: the plain text
    QString url;         // Link: what a tap opens
    QString displayText; // Link: what is drawn
    QString source;      // Link: the link as it stood in the message
    QString kind;        // Other: the name the other detector gives its elements; carried through untouched

    static LinkifyElement makeText(const QString &text);
    static LinkifyElement makeLink(const QString &url, const QString &displayText, const QString &source);

    bool operator==(const LinkifyElement &) const = default;
};

// Finds web addresses, "www." addresses, application links and mini-program links
// ("#mp://", "#小程序://") in the text elements of a chain; other elements pass through.
// Stateless.
class MyUrlLinkifier
{
public:
    static QList<LinkifyElement> parse(const QList<LinkifyElement> &elements);
    // A message text as one element; the empty text gives no elements.
    static QList<LinkifyElement> parseText(const QString &text);
};
