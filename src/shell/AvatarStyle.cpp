#include "shell/AvatarStyle_p.h"

#include <QTextBoundaryFinder>

#include <algorithm>

QString avatarText(const QVariantMap &data)
{
    for (const char *key : {"title", "name"}) {
        const auto it = data.constFind(QLatin1String(key));
        if (it != data.cend() && it->isValid() && !it->isNull())
            return it->toString();
    }
    return {};
}

QString avatarLetter(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

QPair<QColor, QColor> avatarColors(const QString &text)
{
    qint64 sum = 0;
    for (QChar c : text)
        sum += c.unicode();
    const int b = int(sum % 255);

    if (b <= 80) {
        const int v = b < 60 ? (b % 20) + 60 : b;
        return {QColor(v, v + 110, std::min(v + 180, 255)), QColor(v, v + 70, std::min(v + 180, 255))};
    }
    if (b <= 160) {
        const int c = b > 110 ? b + 40 : (b % 20) + 80;
        const int r = std::min(3 * (200 - c), 255);
        const int g = std::min(c + 90, 240);
        const int bl = 50 - (c % 40);
        return {QColor(r, g, bl), QColor(r, g - 40, bl)};
    }
    const int g = std::min(350 - b, 110);
    const int bl = std::min(540 - 2 * b, 220);
    return {QColor(255, g, bl), QColor(215, g, bl)};
}

QVariantMap AvatarStyle::style(const QVariantMap &data) const
{
    const QString text = avatarText(data);
    const auto [top, bottom] = avatarColors(text);
    return {
        {QStringLiteral("letter"), avatarLetter(text)},
        {QStringLiteral("top"), top},
        {QStringLiteral("bottom"), bottom},
    };
}
