#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Default colours of every menu.
inline constexpr QRgb kDefaultMenuTextColor = 0xFF222222;
inline constexpr QRgb kDefaultMenuHoverTextColor = 0xFF222222;
inline constexpr QRgb kDefaultMenuBackgroundColor = 0xFFFFFFFF;
inline constexpr QRgb kDefaultMenuHoverBackgroundColor = 0xFFF5F5F5;
inline constexpr QRgb kDefaultMenuBorderColor = 0xFFEEEEEE;

// One entry of a menu. Entries are made by the caller for one opening, texts already
// localised. In QML an entry's action is its tap signal: VymMenuItem { onTap: ... }.
class VymMenuElement : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Use VymMenuItem or VymMenuSeparator")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    // A glyph (one or a few characters) drawn in the text colour; the native menu's only picture.
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY changed)
    // Picture shown in the card in place of the icon: "assets/..." or an http(s) address.
    Q_PROPERTY(QString image READ image WRITE setImage NOTIFY changed)
    // Side of the picture in pixels; 0 takes the menu's icon size.
    Q_PROPERTY(qreal imageSize READ imageSize WRITE setImageSize NOTIFY changed)
    // A view that is the whole entry in a vertical card, without highlight or tap (a
    // picker inside a menu); the view closes the menu itself.
    Q_PROPERTY(QQmlComponent *view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(QQmlListProperty<VymMenuElement> children READ childrenProperty NOTIFY changed)
    Q_PROPERTY(bool isSeparator READ isSeparator CONSTANT)
    Q_CLASSINFO("DefaultProperty", "children")

public:
    explicit VymMenuElement(QObject *parent = nullptr) : QObject(parent) {}

    QString text() const { return m_text; }
    void setText(const QString &t);
    QString icon() const { return m_icon; }
    void setIcon(const QString &i);
    QString image() const { return m_image; }
    void setImage(const QString &i);
    qreal imageSize() const { return m_imageSize; }
    void setImageSize(qreal s);
    QQmlComponent *view() const { return m_view; }
    void setView(QQmlComponent *v);

    virtual bool isSeparator() const { return false; }

    QList<VymMenuElement *> entries() const;
    void appendEntry(VymMenuElement *e);
    QQmlListProperty<VymMenuElement> childrenProperty();

    // Runs the entry's action.
    Q_INVOKABLE void trigger() { emit tap(); }

signals:
    void tap();
    void changed();

private:
    static void appendChild(QQmlListProperty<VymMenuElement> *list, VymMenuElement *e);
    static qsizetype countChildren(QQmlListProperty<VymMenuElement> *list);
    static VymMenuElement *childAt(QQmlListProperty<VymMenuElement> *list, qsizetype i);
    static void clearChildren(QQmlListProperty<VymMenuElement> *list);

    QString m_text;
    QString m_icon;
    QString m_image;
    qreal m_imageSize = 0;
    QPointer<QQmlComponent> m_view;
    QList<QPointer<VymMenuElement>> m_children;
};

class VymMenuItem : public VymMenuElement
{
    Q_OBJECT
    QML_ELEMENT
    // Inner padding of the row or tile in pixels; -1 takes the menu's default for that side.
    Q_PROPERTY(qreal padding WRITE setPadding READ leftPadding NOTIFY changed)
    Q_PROPERTY(qreal leftPadding READ leftPadding WRITE setLeftPadding NOTIFY changed)
    Q_PROPERTY(qreal topPadding READ topPadding WRITE setTopPadding NOTIFY changed)
    Q_PROPERTY(qreal rightPadding READ rightPadding WRITE setRightPadding NOTIFY changed)
    Q_PROPERTY(qreal bottomPadding READ bottomPadding WRITE setBottomPadding NOTIFY changed)

public:
    explicit VymMenuItem(QObject *parent = nullptr) : VymMenuElement(parent) {}

    void setPadding(qreal p);
    qreal leftPadding() const { return m_left; }
    void setLeftPadding(qreal p) { setSide(m_left, p); }
    qreal topPadding() const { return m_top; }
    void setTopPadding(qreal p) { setSide(m_top, p); }
    qreal rightPadding() const { return m_right; }
    void setRightPadding(qreal p) { setSide(m_right, p); }
    qreal bottomPadding() const { return m_bottom; }
    void setBottomPadding(qreal p) { setSide(m_bottom, p); }

private:
    void setSide(qreal &side, qreal p);
    qreal m_left = -1, m_top = -1, m_right = -1, m_bottom = -1;
};

// A line between entries; with a text, a titled divider in a vertical menu.
class VymMenuSeparator : public VymMenuElement
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool hasColor READ hasColor NOTIFY changed)
    // Length across the card and thickness; -1 when not given.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(qreal height READ height WRITE setHeight NOTIFY changed)

public:
    explicit VymMenuSeparator(QObject *parent = nullptr) : VymMenuElement(parent) {}
    bool isSeparator() const override { return true; }

    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    bool hasColor() const { return m_color.isValid(); }
    qreal width() const { return m_width; }
    void setWidth(qreal w);
    qreal height() const { return m_height; }
    void setHeight(qreal h);

private:
    QColor m_color;
    qreal m_width = -1;
    qreal m_height = -1;
};
