/*
 * Small conversions and checks behind the shell's QML views, written as free functions that the
 * ShellHelpers singleton mostly forwards to. Apart from focusFirstEmptyField(), which moves the
 * window's focus, they keep no state and change nothing, so they can be called in any order. Input
 * that does not fit, such as an absent amount or an unknown share type, gives an empty text
 * instead of an error.
 */
#include "shell/ShellHelpers_p.h"

#include <QQuickWindow>
#include <QTextBoundaryFinder>

#include "core/TimeText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QString badgeText(int count)
{
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

bool noticeHasAmount(const QVariant &amount)
{
    if (!amount.isValid() || amount.isNull())
        return false;
    // An empty string is still a valid variant, so it needs its own test to count as no amount.
    if (amount.typeId() == QMetaType::QString)
        return !amount.toString().isEmpty();
    return true;
}

QString noticeAmountText(const QVariant &amount)
{
    // Integers return from the switch without a point: -5 gives "5". Everything else goes through
    // double, so the text "-12" gives "12.0", and text that is no number is returned unchanged.
    if (!noticeHasAmount(amount))
        return {};
    switch (amount.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return QString::number(std::llabs(amount.toLongLong()));
    default:
        break;
    }
    bool ok = false;
    const double value = std::abs(amount.toDouble(&ok));
    if (!ok || !std::isfinite(value))
        return amount.toString();
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 1000000.0 is "1e+06"; the second pass gives "1000000", and the step
    // below makes it "1000000.0".
    if (text.contains(QLatin1Char('e'))) // keep plain digits for large sums
        text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

bool serviceButtonFilled(const QVariant &buttonStyle)
{
    // Text is compared exactly, before any numeric conversion: the text "1.0" stays filled, while
    // the double 1.0 is outlined.
    if (buttonStyle.typeId() == QMetaType::QString)
        return buttonStyle.toString() != QLatin1String("1");
    if (!buttonStyle.isValid() || buttonStyle.isNull())
        return true;
    bool ok = false;
    const double v = buttonStyle.toDouble(&ok);
    return !(ok && v == 1.0);
}

QPointF dragMoveOffset(QPointF dragOffset, QSizeF parentSize, QSizeF boxSize, QPointF topLeft)
{
    // std::clamp needs lo <= hi, which fails for a box larger than its parent; such a box is held
    // at the left or top edge. With parent width 100, box width 40 and left corner 10, the range
    // is -10 to 50, so a drag of 70 gives 50 and the box ends at the right edge.
    const auto hold = [](qreal v, qreal lo, qreal hi) { return hi < lo ? lo : std::clamp(v, lo, hi); };
    return QPointF(hold(dragOffset.x(), -topLeft.x(), parentSize.width() - boxSize.width() - topLeft.x()),
                   hold(dragOffset.y(), -topLeft.y(), parentSize.height() - boxSize.height() - topLeft.y()));
}

bool dividerPasses(qreal dy, bool allowUp, bool allowDown)
{
    if (dy < 0 && !allowUp)
        return false;
    if (dy > 0 && !allowDown)
        return false;
    return true;
}

QString shareIconAsset(int type)
{
    static const char *const names[] = {
        "images/icon_share_weChat.png",     "images/icon_share_moments.png", "images/icon_share_qq.png",
        "images/icon_share_zone.png",       "images/icon_share_weibo.png",   "images/icon_share_shareLink.png",
        "images/icon_share_message.png",    "images/icon_share_copy.png",    "images/icon_share_browser.png",
        "images/icon_share_save_image.png",
    };
    // The bound must match the table above, as it guards the index; adding a picture means raising
    // it too.
    if (type < 0 || type > 9)
        return {};
    return QStringLiteral("assets/") + QLatin1String(names[type]);
}

QString ShellHelpers::formatTime(const QString &time) const
{
    return vymFormatTime(time);
}

QString ShellHelpers::text(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QVariantHash:
        return {};
    default:
        return value.toString();
    }
}

int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // The finder starts at 0 and returns -1 past the end, so empty text counts 0. A letter
    // followed by a combining accent counts 1.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString clipCharacters(const QString &text, int max)
{
    // A negative max means no limit, while 0 cuts everything.
    if (max < 0)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int n = 0; n < max; ++n) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before max characters, so it is returned whole.
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

bool ShellHelpers::focusFirstEmptyField(QQuickItem *form) const
{
    if (!form || !form->window())
        return false;
    // Only focus on a descendant stops the search; an item is not its own ancestor, so focus on
    // the form itself does not.
    QQuickItem *focused = form->window()->activeFocusItem();
    if (focused && form->isAncestorOf(focused))
        return false;
    // The Tab chain, in the order Tab walks it, until it leaves the form or comes round.
    QQuickItem *item = form;
    // The chain could circle among inner items without meeting the form again, so the step count
    // is capped.
    for (int guard = 0; guard < 10000; ++guard) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == form || !form->isAncestorOf(item))
            return false;
        // Matching by class name avoids Qt's private headers and also accepts derived controls
        // such as TextField and TextArea.
        const bool textField = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        if (!textField || item->property("readOnly").toBool() || !item->isVisible() || !item->isEnabled())
            continue;
        if (item->property("text").toString().isEmpty()) {
            item->forceActiveFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}
