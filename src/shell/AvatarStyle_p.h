#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The letter avatar of a record: its text is "title" when present, else "name". The
// record is whatever the views hold: a map from the service or a record type (a chat
// user, a call's peer) with those properties.
QString avatarText(const QVariant &record);
// The first whole character (a grapheme, never half a surrogate pair); a space when empty.
QString avatarLetter(const QString &text);
// Top and bottom colours of the gradient, from the sum of the text's UTF-16 code units.
QPair<QColor, QColor> avatarColors(const QString &text);

// What the letter avatar draws.
struct AvatarLook
{
    Q_GADGET
    QML_VALUE_TYPE(avatarLook)
    Q_PROPERTY(QString letter MEMBER letter)
    Q_PROPERTY(QColor top MEMBER top)
    Q_PROPERTY(QColor bottom MEMBER bottom)
public:
    QString letter;
    QColor top;
    QColor bottom;

    static AvatarLook of(const QString &text);
    bool operator==(const AvatarLook &) const = default;
};

class AvatarStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AvatarStyle(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE AvatarLook style(const QVariant &record) const { return AvatarLook::of(avatarText(record)); }
    // The pixel size at which the bold letter fills a width by height box, as a Text with
    // fontSizeMode Fit would choose it; remembered, so a long list lays the letter out once.
    Q_INVOKABLE int letterPixelSize(const QString &letter, qreal width, qreal height) const;
};

// The largest pixel size from 1 to the box's height at which `letter` in `font` (its size
// ignored) fits on one line in the box.
int fittedPixelSize(const QString &letter, const QFont &font, qreal width, qreal height);
