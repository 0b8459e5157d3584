#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The letter avatar of a record: its text is "title" when present, else "name".
QString avatarText(const QVariantMap &data);
// The first whole character (a grapheme, never half a surrogate pair); a space when empty.
QString avatarLetter(const QString &text);
// Top and bottom colours of the gradient, from the sum of the text's UTF-16 code units.
QPair<QColor, QColor> avatarColors(const QString &text);

class AvatarStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AvatarStyle(QObject *parent = nullptr) : QObject(parent) {}
    // {letter, top, bottom} for a record.
    Q_INVOKABLE QVariantMap style(const QVariantMap &data) const;
    // The pixel size at which the bold letter fills a width by height box, as a Text with
    // fontSizeMode Fit would choose it; remembered, so a long list lays the letter out once.
    Q_INVOKABLE int letterPixelSize(const QString &letter, qreal width, qreal height) const;
};

// The largest pixel size from 1 to the box's height at which `letter` in `font` (its size
// ignored) fits on one line in the box.
int fittedPixelSize(const QString &letter, const QFont &font, qreal width, qreal height);
