#pragma once

#include <QObject>
#include <QQuickItem>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The count label's text: the decimal count below 100, "99+" from 100 on.
QString badgeText(int count);

// The amount of a system notice without its sign: a whole number without a decimal
// point, a real number in its shortest form with at least one digit after the point.
// An absent, null or empty amount gives the empty text (no amount section).
QString noticeAmountText(const QVariant &amount);
// Whether the notice has an amount section at all.
bool noticeHasAmount(const QVariant &amount);

// A service item's button is outlined for the number 1 or the text "1", filled otherwise.
bool serviceButtonFilled(const QVariant &buttonStyle);

// A DragMoveBox's shift: the running drag sum held so the box stays inside its parent.
// topLeft is the box's laid-out corner in the parent.
QPointF dragMoveOffset(QPointF dragOffset, QSizeF parentSize, QSizeF boxSize, QPointF topLeft);

// A DragAbleDivider passes a vertical step on unless its direction is refused.
bool dividerPasses(qreal dy, bool allowUp, bool allowDown);

// The length of a text in characters as the user sees them (grapheme clusters), and
// the text cut to at most that many, never inside one.
int characterCount(const QString &text);
QString clipCharacters(const QString &text, int max);

// The picture of share item type 0..9, with "assets/" in front; empty for other types.
QString shareIconAsset(int type);

class ShellHelpers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ShellHelpers(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString badgeText(int count) const { return ::badgeText(count); }
    Q_INVOKABLE QString amountText(const QVariant &amount) const { return noticeAmountText(amount); }
    Q_INVOKABLE bool hasAmount(const QVariant &amount) const { return noticeHasAmount(amount); }
    Q_INVOKABLE bool buttonFilled(const QVariant &style) const { return serviceButtonFilled(style); }
    Q_INVOKABLE QPointF dragMoveOffset(QPointF dragOffset, QSizeF parentSize, QSizeF boxSize, QPointF topLeft) const
    {
        return ::dragMoveOffset(dragOffset, parentSize, boxSize, topLeft);
    }
    Q_INVOKABLE bool dividerPasses(qreal dy, bool allowUp, bool allowDown) const
    {
        return ::dividerPasses(dy, allowUp, allowDown);
    }
    Q_INVOKABLE QString shareIcon(int type) const { return shareIconAsset(type); }
    Q_INVOKABLE int characterCount(const QString &text) const { return ::characterCount(text); }
    Q_INVOKABLE QString clipCharacters(const QString &text, int max) const { return ::clipCharacters(text, max); }
    // The relative time text of a stored or ISO time.
    Q_INVOKABLE QString formatTime(const QString &time) const;
    // A map's value as text ("" for absent, null and non-text values such as objects).
    Q_INVOKABLE QString text(const QVariant &value) const;
    // A form as it opens: unless something in `form` has the focus already, its first
    // empty, editable text field in Tab order takes it. False when none did.
    Q_INVOKABLE bool focusFirstEmptyField(QQuickItem *form) const;
};
