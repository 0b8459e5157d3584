/*
 * Works out what a letter avatar shows: its text, first letter, two colours and letter size.
 * avatarText picks the text from a QML value, AvatarLook::of derives the letter and colours from a
 * text, and letterPixelSize finds the largest bold size that fits the box. The letter and colours
 * depend on the text alone, so equal texts look alike.
 */
#include "shell/AvatarStyle_p.h"

#include <QGuiApplication>
#include <QHash>
#include <QJSValue>
#include <QMetaProperty>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

QString avatarText(const QVariant &record)
{
    // QML hands its objects over as they are: a JS object, or a record type inside one.
    if (record.metaType() == QMetaType::fromType<QJSValue>())
        return avatarText(record.value<QJSValue>().toVariant());
    if (record.typeId() == QMetaType::QVariantMap) {
        const QVariantMap data = record.toMap();
        for (const char *key : {"title", "name"}) {
            const auto it = data.constFind(QLatin1String(key));
            // A null title falls through to name, but an empty one is returned as it is.
            if (it != data.cend() && it->isValid() && !it->isNull())
                return it->toString();
        }
        return {};
    }
    // A record type: the first of the two it has.
    const QMetaType type = record.metaType();
    const QMetaObject *meta = type.flags().testFlag(QMetaType::IsGadget) ? type.metaObject() : nullptr;
    if (!meta)
        return {};
    for (const char *key : {"title", "name"}) {
        const int index = meta->indexOfProperty(key);
        if (index >= 0)
            return meta->property(index).readOnGadget(record.constData()).toString();
    }
    return {};
}

QString avatarLetter(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    // Splitting by grapheme keeps a combining accent or a surrogate pair whole, where the first
    // QChar alone could cut it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text.left(1);
}

QPair<QColor, QColor> avatarColors(const QString &text)
{
    qint64 sum = 0;
    for (QChar c : text)
        sum += c.unicode();
    // b runs from 0 to 254 and picks one of three colour ranges. "A" gives 65, so v is 65 and the
    // colours are (65,175,245) and (65,135,245).
    const int b = int(sum % 255);

    if (b <= 80) {
        const int v = b < 60 ? (b % 20) + 60 : b;
        return {QColor(v, v + 110, std::min(v + 180, 255)), QColor(v, v + 70, std::min(v + 180, 255))};
    }
    if (b <= 160) {
        // For b = 150, c is 190 and the colours are (30,240,20) and (30,200,20).
        const int c = b > 110 ? b + 40 : (b % 20) + 80;
        const int r = std::min(3 * (200 - c), 255);
        const int g = std::min(c + 90, 240);
        const int bl = 50 - (c % 40);
        return {QColor(r, g, bl), QColor(r, g - 40, bl)};
    }
    // Here b is 161 to 254; 200 gives (255,110,140) and (215,110,140), so the second colour loses
    // red instead of green.
    const int g = std::min(350 - b, 110);
    const int bl = std::min(540 - 2 * b, 220);
    return {QColor(255, g, bl), QColor(215, g, bl)};
}

AvatarLook AvatarLook::of(const QString &text)
{
    const auto [top, bottom] = avatarColors(text);
    return {avatarLetter(text), top, bottom};
}

namespace {

bool letterFits(const QString &letter, QFont font, int pixelSize, qreal width, qreal height)
{
    font.setPixelSize(pixelSize);
    QTextLayout layout(letter, font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(width);
    layout.endLayout();
    if (!line.isValid())
        return true;
    const QRectF box = line.naturalTextRect();
    return box.width() <= width && box.height() <= height;
}

} // namespace

int fittedPixelSize(const QString &letter, const QFont &font, qreal width, qreal height)
{
    // Text's font.pixelSize is the box's height, truncated; Fit never goes below 1.
    int small = 1;
    int large = std::max(1, int(height));
    // Binary search: small is the best size known to fit, or 1 untested, and sizes above large are
    // ruled out. mid rounds up, so 4 and 5 test 5; rounding down would test 4 again and never end.
    while (small < large) {
        const int mid = (small + large + 1) / 2;
        if (letterFits(letter, font, mid, width, height))
            small = mid;
        else
            large = mid - 1;
    }
    return small;
}

int AvatarStyle::letterPixelSize(const QString &letter, qreal width, qreal height) const
{
    QFont font = QGuiApplication::font();
    font.setBold(true);
    static QHash<QString, int> cache;
    // The zero characters keep the parts apart, and the font key gives a changed application font
    // its own entries.
    const QString key = letter + QChar(0) + QString::number(width, 'g', 10) + QChar(0)
                        + QString::number(height, 'g', 10) + QChar(0) + font.key();
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    const int size = fittedPixelSize(letter, font, width, height);
    // Letters and sizes are few; the bound keeps odd data from growing it.
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(key, size);
    return size;
}
