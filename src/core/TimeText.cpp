/*
 * Turns stored time texts into short local ones. Both formatters parse the text with
 * parseTimeText, hand it back unchanged when it is empty or does not parse, and otherwise compare
 * the result with the program's Clock. Their tests run from nearest to farthest and the first
 * match wins, so the order of the branches matters.
 */
#include "core/TimeText.h"

#include "core/Clock.h"
#include "core/Localization.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

QString clockTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm"));
}

// Numbers carry no leading zero: 5 March gives "3" and "5". One list serves all the date patterns,
// which pick the names they need.
QList<TextArg> dateArgs(const QDateTime &t)
{
    const QDate d = t.date();
    return {{QStringLiteral("month"), QString::number(d.month())},
            {QStringLiteral("day"), QString::number(d.day())},
            {QStringLiteral("year"), QString::number(d.year())},
            {QStringLiteral("time"), clockTime(t)}};
}

// Local, so that its date() can be compared with that of a parsed time.
QDateTime localNow()
{
    return Clock::instance()->now().toLocalTime();
}

} // namespace

QDateTime parseTimeText(const QString &text)
{
    // Date, then optionally a time with optional seconds and fraction, then an optional zone.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)"
                       R"(\s*(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return {};
    // Padding makes a short fraction count as tenths or hundredths: "5" becomes "500", and
    // "1234567" is cut to "123".
    int ms = 0;
    const QString fraction = m.captured(7);
    if (!fraction.isEmpty())
        ms = (fraction + QStringLiteral("00")).left(3).toInt(); // whole milliseconds, rounded down
    // Groups that did not match convert to 0, so a date alone means midnight.
    const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     ms);
    if (!time.isValid())
        return {};

    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time); // local time, as the program stores it
    int offset = 0;
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) != 0) {
        // "+08:00" becomes "0800", 8 hours and 0 minutes, so 28800 seconds; "-0330" gives -12600.
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return {};
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

QString vymFormatTime(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QDateTime t = parseTimeText(text);
    if (!t.isValid())
        return text;
    const QDateTime now = localNow();

    // Elapsed time, whatever the date: 23:40 seen at 00:10 is "30 minutes ago", not yesterday. A
    // time in the future gives a negative d and so "Just".
    const qint64 d = now.toMSecsSinceEpoch() - t.toMSecsSinceEpoch();
    if (d < 60'000)
        return lg(QStringLiteral("Just"));
    if (d < 120'000)
        return lg(QStringLiteral("1 minute ago"));
    if (d < 3'600'000)
        return lg(QStringLiteral("%minutes% minutes ago"), {{QStringLiteral("minutes"), QString::number(d / 60'000)}});

    // From an hour on, calendar days decide. Yesterday is tested before the year, so 31 December
    // seen on 1 January is still "Yesterday".
    const QDate day = t.date();
    if (day == now.date())
        return clockTime(t);
    if (day == now.date().addDays(-1))
        return lg(QStringLiteral("Yesterday %time%"), {{QStringLiteral("time"), clockTime(t)}});
    if (day.year() != now.date().year())
        return lg(QStringLiteral("%month%/%day%/%year%"), dateArgs(t));
    return lg(QStringLiteral("%month%/%day%"), dateArgs(t));
}

QString vymFormatTime2(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QDateTime t = parseTimeText(text);
    if (!t.isValid())
        return text;
    const QDateTime now = localNow();

    const QDate day = t.date();
    if (day == now.date())
        return clockTime(t);
    if (day == now.date().addDays(-1))
        return lg(QStringLiteral("Yesterday %time%"), {{QStringLiteral("time"), clockTime(t)}});
    if (day.year() != now.date().year())
        return lg(QStringLiteral("%month%/%day%/%year% %time%"), dateArgs(t));
    return lg(QStringLiteral("%month%/%day% %time%"), dateArgs(t));
}
