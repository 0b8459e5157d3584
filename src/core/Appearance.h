#pragma once

#include <QIcon>
#include <QStringList>

// The application's look outside QML: its text families and its own icon.
namespace Appearance {

// The theme's families in the order every text tries them: Latin and Chinese from
// "Noto Sans CJK SC", then colour emoji. Both come from Debian packages, so the
// chain is the same on every machine instead of the desktop's own fallback.
QStringList fontFamilies();

// The application font (for QML, Controls and widgets alike) and the substitution
// that keeps emoji in colour where a view names only the theme's family.
void installFonts();

// The window and taskbar icon: the rendered logo at each of its sizes.
QIcon windowIcon();

} // namespace Appearance
