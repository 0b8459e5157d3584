#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QSyntaxHighlighter>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// A text folded to its lines: whether it needed more, and what is shown when it did.
struct TextFold
{
    Q_GADGET
    QML_VALUE_TYPE(textFold)
    Q_PROPERTY(bool overflows MEMBER overflows)
    Q_PROPERTY(QString folded MEMBER folded)
public:
    bool overflows = false;
    QString folded;

    bool operator==(const TextFold &) const = default;
};

// Folding a long text to a number of lines, ending in a suffix ("... Expand"). Every
// cut falls on a grapheme boundary: never half a surrogate pair, never inside a cluster.
class TextFolder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static TextFolder *create(QQmlEngine *, QJSEngine *);

    // Lines the text takes when wrapped (at word boundaries, else anywhere) at `width`.
    static int lineCount(const QString &text, const QFont &font, qreal width);
    // Overflows when the text needs more than maxLines lines; folded is then the longest
    // prefix that, followed by `suffix`, fits in maxLines lines, plus "...", else the
    // text. Lays out each paragraph once and the last one a few times (log of its length).
    Q_INVOKABLE static TextFold fold(const QString &text, const QFont &font, qreal width, int maxLines,
                                        const QString &suffix);

    static QString graphemePrefix(const QString &text, int maxUnits);
    static QString dropLastGrapheme(const QString &text);

private:
    explicit TextFolder(QObject *parent = nullptr) : QObject(parent) {}
};

// Colours the last `length` characters of a plain-text TextEdit's document (a label).
class TailHighlighter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit TailHighlighter(QObject *parent = nullptr) : QObject(parent) {}
    ~TailHighlighter() override;

    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    int length() const { return m_length; }
    void setLength(int length);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

signals:
    void changed();

private:
    class Highlighter;
    friend class Highlighter;
    QPointer<QQuickTextDocument> m_document;
    QPointer<QSyntaxHighlighter> m_highlighter;
    int m_length = 0;
    QColor m_color = QColor(0x53, 0x96, 0xFD);
};
