#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include <QQuickTextDocument>
#include <QSyntaxHighlighter>

// One part of a message text that the views draw: a link, a user tag or a plain run.
// Start and length count UTF-16 code units of the whole text.
class TextSpan
{
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(int start MEMBER start)
    Q_PROPERTY(int length MEMBER length)

public:
    QString kind; // "text", "link" or "tag"; empty for no span
    QString text;
    QString url;
    int start = 0;
    int length = 0;

    bool isPlain() const { return kind == QLatin1String("text"); }
    bool contains(int position) const { return position >= start && position < start + length; }

    bool operator==(const TextSpan &other) const = default;
};

// A tip as its view draws it: the joined text and its spans.
class TipText
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariantList spans READ qmlSpans)

public:
    QString text;
    QList<TextSpan> spans;

    QVariantList qmlSpans() const;
};

Q_DECLARE_METATYPE(TextSpan)
Q_DECLARE_METATYPE(TipText)

namespace MessageText {

// The link detector, then the user-tag detector ("@" and a name), over a text message.
QList<TextSpan> spans(const QString &text);
// A tip's spans: the localised template with each "%name%" filled from "params".
// Returns the joined text through `joined`.
QList<TextSpan> tipSpans(const QString &content, QString *joined);
// The spans as the views hold them: a list of TextSpan values.
QVariantList forViews(const QList<TextSpan> &spans);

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

    Q_INVOKABLE QVariantList spans(const QString &text) const { return MessageText::forViews(MessageText::spans(text)); }
    Q_INVOKABLE TipText tip(const QString &content) const;
    Q_INVOKABLE bool openLink(const QString &url) const { return MessageText::openLink(url); }
    Q_INVOKABLE bool openTipLink(const QString &link, bool fromService) const
    {
        return MessageText::openTipLink(link, fromService);
    }
    // The span under a text position, or one of no kind.
    Q_INVOKABLE TextSpan spanAt(const QVariantList &spans, int position) const;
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
    QList<TextSpan> m_typed; // m_spans, read once
    QColor m_color = QColor(0xFF2440B3);
    class Highlighter;
    friend class Highlighter;
    QPointer<QSyntaxHighlighter> m_highlighter; // owned by the document
};
