#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <QQuickTextDocument>
#include <QSyntaxHighlighter>

// The parts of a message text that the views draw: links, user tags and plain runs.
// Each span is {"kind": "text" | "link" | "tag", "text", "url", "start", "length"};
// start and length count UTF-16 code units of the whole text.
namespace MessageText {

// The link detector, then the user-tag detector ("@" and a name), over a text message.
QVariantList spans(const QString &text);
// A tip's spans: the localised template with each "%name%" filled from "params".
// Returns the joined text through `joined`.
QVariantList tipSpans(const QString &content, QString *joined);

enum class LinkTarget { None, Web, App };
// What a tap on a link in someone's text may open: web addresses ("www." gains
// "http://") and the application's own links; nothing else.
LinkTarget targetOf(const QString &url);
QString webAddress(const QString &url);
// Opens a link of a text message: web links with the system browser (AppRouter.goToUrl),
// the application's own links through the one app-link handler.
bool openLink(const QString &url);
// A tip's link opens only when the tip comes from the service (empty "send_user_id").
bool openTipLink(const QString &link, bool fromService);

// The one handler of the application's own links ("quessa://", "#mp://", "#小程序://"),
// shared with the QR reader. Unset: the link is logged and nothing opens.
using AppLinkHandler = std::function<bool(const QString &link)>;
void setAppLinkHandler(AppLinkHandler handler);
bool isAppLink(const QString &link);
bool openAppLink(const QString &link);

// The longest prefix of `text` of at most `maxUnits` UTF-16 units that ends on a
// grapheme boundary (never half a surrogate pair, never inside a cluster).
QString graphemePrefix(const QString &text, int maxUnits);
// The same prefix with its last grapheme cluster removed.
QString dropLastGrapheme(const QString &text);

} // namespace MessageText

// The QML face: spans and link opening for the text views.
class MessageTextQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageText)
    QML_SINGLETON

public:
    explicit MessageTextQml(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QVariantList spans(const QString &text) const { return MessageText::spans(text); }
    // {"text": the joined text, "spans": [...]}
    Q_INVOKABLE QVariantMap tip(const QString &content) const;
    Q_INVOKABLE bool openLink(const QString &url) const { return MessageText::openLink(url); }
    Q_INVOKABLE bool openTipLink(const QString &link, bool fromService) const
    {
        return MessageText::openTipLink(link, fromService);
    }
    // The span under a text position, or an empty map.
    Q_INVOKABLE QVariantMap spanAt(const QVariantList &spans, int position) const;
    Q_INVOKABLE QString graphemePrefix(const QString &text, int maxUnits) const
    {
        return MessageText::graphemePrefix(text, maxUnits);
    }
    Q_INVOKABLE QString dropLastGrapheme(const QString &text) const { return MessageText::dropLastGrapheme(text); }
    // The text between two positions of a text view (whole text when both are equal
    // and `wholeWhenEmpty`).
    Q_INVOKABLE QString selectedOrWhole(const QString &text, int start, int end) const;
};

// Colours the link and tag spans of a plain-text TextEdit's document; the text itself
// stays plain.
class SpanHighlighter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QVariantList spans READ spans WRITE setSpans NOTIFY spansChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged)

public:
    explicit SpanHighlighter(QObject *parent = nullptr);
    ~SpanHighlighter() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    QVariantList spans() const { return m_spans; }
    void setSpans(const QVariantList &spans);
    QColor linkColor() const;
    void setLinkColor(const QColor &color);

signals:
    void documentChanged();
    void spansChanged();
    void linkColorChanged();

private:
    void apply();
    QPointer<QQuickTextDocument> m_document;
    QVariantList m_spans;
    QColor m_color = QColor(0xFF2440B3);
    class Highlighter;
    friend class Highlighter;
    QPointer<QSyntaxHighlighter> m_highlighter; // owned by the document
};
