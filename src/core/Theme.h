/*
 * Offers colours, sizes and text styles to QML as properties of a singleton. The values that
 * depend on the stored theme name are getters that call white() at each read and share the changed
 * signal. The others are members with the same value in both looks, declared CONSTANT, so QML does
 * not watch them. C++ code gets the object from instance(), the QML engine from create(), and both
 * get the same one.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The application's one theme, "white", for every view. A stored theme name that is
// not known falls back to the controls' own default look. Sizes are design units
// (Units.u). It lives in C++ so that the module's QML singletons need not import
// their own module. The bundled pictures take their colours from this file by name
// (tools/render-assets.cpp reads the white value of every colour below).
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool white READ white NOTIFY changed)

    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor primaryDark READ primaryDark NOTIFY changed)
    Q_PROPERTY(QColor primaryLight MEMBER m_primaryLight CONSTANT)
    Q_PROPERTY(QColor background MEMBER m_background CONSTANT) // scaffold, canvas and cards
    Q_PROPERTY(QColor highlight READ highlight NOTIFY changed)  // hover and press
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(qreal dividerThickness MEMBER m_dividerThickness CONSTANT)

    // The iOS-style override the pages use.
    Q_PROPERTY(QColor cupertinoPrimary READ cupertinoPrimary NOTIFY changed)
    Q_PROPERTY(QColor barBackground MEMBER m_barBackground CONSTANT)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)

    Q_PROPERTY(QColor navigationBar MEMBER m_navigationBar CONSTANT)
    Q_PROPERTY(QColor navigationShadow MEMBER m_navigationShadow CONSTANT)
    Q_PROPERTY(QColor navigationIndicator MEMBER m_navigationIndicator CONSTANT)
    Q_PROPERTY(QColor bottomBarBackground MEMBER m_bottomBarBackground CONSTANT)
    Q_PROPERTY(QColor bottomBarSelected MEMBER m_bottomBarSelected CONSTANT)
    Q_PROPERTY(QColor bottomBarUnselected MEMBER m_bottomBarUnselected CONSTANT)
    Q_PROPERTY(QColor selection MEMBER m_selection CONSTANT)
    Q_PROPERTY(QColor cursor MEMBER m_cursor CONSTANT)
    Q_PROPERTY(QColor selectionHandle MEMBER m_selectionHandle CONSTANT)
    Q_PROPERTY(qreal listTilePadding MEMBER m_listTilePadding CONSTANT) // left and right

    Q_PROPERTY(QColor text MEMBER m_text CONSTANT)
    Q_PROPERTY(QColor secondaryText MEMBER m_secondaryText CONSTANT)
    Q_PROPERTY(QColor hintText MEMBER m_hintText CONSTANT)
    Q_PROPERTY(QColor danger MEMBER m_danger CONSTANT)
    Q_PROPERTY(QColor warning MEMBER m_warning CONSTANT)
    Q_PROPERTY(QColor success MEMBER m_success CONSTANT)
    Q_PROPERTY(QString fontFamily MEMBER m_fontFamily CONSTANT)

    // Text styles by name, each {size (design units), weight, color}.
    Q_PROPERTY(QVariant headlineLarge MEMBER m_headlineLarge CONSTANT)
    Q_PROPERTY(QVariant headlineMedium MEMBER m_headlineMedium CONSTANT)
    Q_PROPERTY(QVariant headlineSmall MEMBER m_headlineSmall CONSTANT)
    Q_PROPERTY(QVariant titleLarge MEMBER m_titleLarge CONSTANT)
    Q_PROPERTY(QVariant titleMedium MEMBER m_titleMedium CONSTANT)
    Q_PROPERTY(QVariant titleSmall MEMBER m_titleSmall CONSTANT)
    Q_PROPERTY(QVariant bodyLarge MEMBER m_bodyLarge CONSTANT)
    Q_PROPERTY(QVariant bodyMedium MEMBER m_bodyMedium CONSTANT)
    Q_PROPERTY(QVariant bodySmall MEMBER m_bodySmall CONSTANT)
    Q_PROPERTY(QVariant displayLarge MEMBER m_displayLarge CONSTANT)
    Q_PROPERTY(QVariant displayMedium MEMBER m_displayMedium CONSTANT)
    Q_PROPERTY(QVariant displaySmall MEMBER m_displaySmall CONSTANT)
    Q_PROPERTY(QVariant labelLarge MEMBER m_labelLarge CONSTANT)
    Q_PROPERTY(QVariant labelMedium MEMBER m_labelMedium CONSTANT)
    Q_PROPERTY(QVariant labelSmall MEMBER m_labelSmall CONSTANT)

public:
    // Made at the first call and kept until the process ends.
    static Theme *instance();
    // The QML engine calls this factory for the singleton; both arguments are unused, since the
    // object does not depend on an engine.
    static Theme *create(QQmlEngine *, QJSEngine *);

    // AppNotifier.theme is "white".
    bool white() const;
    // The white value equals m_bottomBarSelected, but that one is constant: in the other look
    // primary becomes #1E88E5 and the selected tab stays #2E8FF8.
    QColor primary() const { return QColor(white() ? "#2E8FF8" : "#1E88E5"); }
    // Despite the name, lighter than primary in both looks.
    QColor primaryDark() const { return QColor(white() ? "#C1E4FC" : "#90CAF9"); }
    // Darker than divider in both looks (#E2E2E2 against #F2F2F2, #DDDDDD against #E0E0E0), so a
    // pressed row stands out from its lines.
    QColor highlight() const { return QColor(white() ? "#E2E2E2" : "#DDDDDD"); }
    QColor divider() const { return QColor(white() ? "#F2F2F2" : "#E0E0E0"); }
    // In the other look this is the same blue as primary; in white the two differ.
    QColor cupertinoPrimary() const { return QColor(white() ? "#04498E" : "#1E88E5"); }
    // A little darker than the pure white of m_background and m_barBackground, so cards and bars
    // stand out from the page.
    QColor pageBackground() const { return QColor(white() ? "#F6F6F6" : "#FAFAFA"); }

signals:
    // Follows AppNotifier::changed.
    void changed();

private:
    // Private, so the QML engine cannot construct a Theme of its own and has to go through
    // create().
    explicit Theme(QObject *parent = nullptr);

    // This and the members below are read through CONSTANT properties: a change at run time would
    // not reach bindings already evaluated. A value that must follow the theme needs a getter with
    // NOTIFY, as primary has.
    QColor m_primaryLight{"#FFFFFF"};
    QColor m_background{"#FFFFFF"};
    qreal m_dividerThickness = 1;
    QColor m_barBackground{"#FFFFFF"};
    QColor m_navigationBar{"#FFFFFF"};
    // The same grey as the white value of divider, written out separately: a change to one does
    // not carry over.
    QColor m_navigationShadow{"#F2F2F2"};
    QColor m_navigationIndicator{"#222222"};
    QColor m_bottomBarBackground{"#FCFCFC"};
    QColor m_bottomBarSelected{"#2E8FF8"};
    QColor m_bottomBarUnselected{"#A4A4A4"};
    // Selection and cursor share one blue; the handle below has the darker blue that
    // cupertinoPrimary has in white.
    QColor m_selection{"#0480E2"};
    QColor m_cursor{"#0480E2"};
    QColor m_selectionHandle{"#04498E"};
    qreal m_listTilePadding = 30;
    // The three text colours repeat those of the text styles in Theme.cpp, which are literals of
    // their own, so a new shade has to be set in both places.
    QColor m_text{"#222222"};
    QColor m_secondaryText{"#999999"};
    QColor m_hintText{"#A4A4A4"};
    QColor m_danger{"#F53F3F"};
    QColor m_warning{"#FF9A2E"};
    QColor m_success{"#00B42A"};
    // Where this font is not installed, Qt substitutes another.
    QString m_fontFamily = QStringLiteral("Noto Sans CJK SC");

    // Filled in the constructor's initialiser list, which follows this order. Within each group
    // the size falls from large to small, for example 36, 32 and 28 for the headlines.
    QVariant m_headlineLarge, m_headlineMedium, m_headlineSmall;
    QVariant m_titleLarge, m_titleMedium, m_titleSmall;
    QVariant m_bodyLarge, m_bodyMedium, m_bodySmall;
    QVariant m_displayLarge, m_displayMedium, m_displaySmall;
    QVariant m_labelLarge, m_labelMedium, m_labelSmall;
};
