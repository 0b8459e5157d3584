/*
 * Builds the one Theme object that C++ and QML share. The constructor fills the fifteen text
 * styles once and passes AppNotifier's change signal on as its own. The theme name itself is not
 * kept here: white() asks AppNotifier at each call, so a colour getter is right as soon as the
 * signal arrives.
 */
#include "core/Theme.h"

#include "core/AppNotifier.h"

#include <QFont>
#include <QJSEngine>
#include <QVariantMap>

namespace {
// The colour stays a string in the map, so whoever reads the style converts it.
QVariant textStyle(int size, int weight, const char *color)
{
    return QVariantMap{{QStringLiteral("size"), size},
                       {QStringLiteral("weight"), weight},
                       {QStringLiteral("color"), QString::fromLatin1(color)}};
}
} // namespace

Theme::Theme(QObject *parent)
    : QObject(parent),
      m_headlineLarge(textStyle(36, QFont::Bold, "#222222")),
      m_headlineMedium(textStyle(32, QFont::Bold, "#222222")),
      m_headlineSmall(textStyle(28, QFont::Bold, "#222222")),
      m_titleLarge(textStyle(32, QFont::Normal, "#222222")),
      m_titleMedium(textStyle(28, QFont::Normal, "#222222")),
      m_titleSmall(textStyle(24, QFont::Normal, "#222222")),
      m_bodyLarge(textStyle(28, QFont::Normal, "#999999")),
      m_bodyMedium(textStyle(24, QFont::Normal, "#999999")),
      m_bodySmall(textStyle(20, QFont::Normal, "#A4A4A4")),
      m_displayLarge(textStyle(32, QFont::Normal, "#A4A4A4")),
      m_displayMedium(textStyle(24, QFont::Normal, "#A4A4A4")),
      m_displaySmall(textStyle(20, QFont::Normal, "#A4A4A4")),
      m_labelLarge(textStyle(32, QFont::Normal, "#FFFFFF")),
      m_labelMedium(textStyle(28, QFont::Normal, "#FFFFFF")),
      m_labelSmall(textStyle(20, QFont::Normal, "#FFFFFF"))
{
    // The theme-dependent colours have no stored copy, and without this signal QML bindings would
    // keep the old ones.
    connect(AppNotifier::instance(), &AppNotifier::changed, this, &Theme::changed);
}

Theme *Theme::instance()
{
    static Theme *const theme = new Theme;
    return theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    auto *self = instance();
    // Without this the QML engine could delete the object, and the static pointer in instance()
    // would dangle.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

bool Theme::white() const
{
    return AppNotifier::instance()->theme() == QLatin1String("white");
}
