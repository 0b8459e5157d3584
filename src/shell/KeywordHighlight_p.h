#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSyntaxHighlighter>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QQuickTextDocument>
class QQmlEngine;
class QJSEngine;

struct TextSegment
{
    QString text;
    bool highlight = false;
    friend bool operator==(const TextSegment &a, const TextSegment &b)
    {
        return a.text == b.text && a.highlight == b.highlight;
    }
};

// The title cut into plain and highlighted runs. The keyword is literal text compared
// case-sensitively; the scan resumes behind each occurrence, so occurrences never overlap.
// An empty keyword gives the whole title as one plain run (none for an empty title).
QList<TextSegment> keywordSegments(const QString &title, const QString &keyword);

// Colours the keyword's occurrences in a plain-text TextEdit's document, so the title is
// never read as markup.
class KeywordHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *textDocument READ textDocument WRITE setTextDocument NOTIFY changed)
    Q_PROPERTY(QString keyword READ keyword WRITE setKeyword NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit KeywordHighlighter(QObject *parent = nullptr);

    QQuickTextDocument *textDocument() const { return m_quickDocument; }
    void setTextDocument(QQuickTextDocument *doc);
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &k);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);

    // Start and length of every coloured run in the document, flattened.
    Q_INVOKABLE QVariantList highlightedRanges() const;

signals:
    void changed();

protected:
    void highlightBlock(const QString &text) override;

private:
    QPointer<QQuickTextDocument> m_quickDocument;
    QString m_keyword;
    QColor m_color;
    QString m_rangesFor;
    bool m_rangesValid = false;
    QList<QPair<int, int>> m_ranges; // start, length in the whole document
};

// QML access to the segments, for views that draw runs themselves.
class TextHighlight : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TextHighlight(QObject *parent = nullptr) : QObject(parent) {}
    // [{text, highlight}, ...]
    Q_INVOKABLE QVariantList segments(const QString &title, const QString &keyword) const;
};
