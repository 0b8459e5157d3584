#include "core/Appearance.h"

#include "core/Global.h"

#include <QFont>
#include <QGuiApplication>

namespace Appearance {

namespace {
const QString textFamily = QStringLiteral("Noto Sans CJK SC");
const QString emojiFamily = QStringLiteral("Noto Color Emoji");
} // namespace

QStringList fontFamilies()
{
    return {textFamily, emojiFamily};
}

void installFonts()
{
    QFont::insertSubstitution(textFamily, emojiFamily);
    QFont font = QGuiApplication::font();
    font.setFamilies(fontFamilies());
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
}

QIcon windowIcon()
{
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(Global::assetPath(QStringLiteral("icons/kavrel-%1.png").arg(side)), QSize(side, side));
    return icon;
}

} // namespace Appearance
