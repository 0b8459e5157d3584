/*
 * Pins the wording of two time formatters, one relative to now and one with the clock time,
 * against a fake clock. The clock is installed for the whole run and each test sets its own now
 * before formatting, since the result depends on it. The locale is shared state too: it is English
 * throughout, except while the last test collects its Chinese texts and then puts English back.
 */
#include "core/Clock.h"
#include "core/Localization.h"
#include "core/TimeText.h"

#include <QTest>

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

} // namespace

class TestTimeText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void formats_data();
    void formats();
    void isoFormsInOtherZones_data();
    void isoFormsInOtherZones();
    void unparsableTextComesBackAsIs_data();
    void unparsableTextComesBackAsIs();
    void chineseUsesItsCatalogue();

private:
    // Handed to Clock by address, so cleanupTestCase has to take it out again before the test
    // object goes.
    FakeClock m_clock;
};

void TestTimeText::initTestCase()
{
    Clock::setInstance(&m_clock);
    I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
}

void TestTimeText::cleanupTestCase()
{
    Clock::setInstance(nullptr);
}

// The relative column goes by age first: under 60 s or in the future gives "Just", under 60
// minutes gives whole minutes. Older times go by calendar: today, yesterday, this year, other
// years. The absolute column uses only the calendar.
void TestTimeText::formats_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("absolute");

    const QDateTime noon = local(2024, 6, 15, 12, 0);
    QTest::newRow("empty") << noon << ""
                           << ""
                           << "";
    QTest::newRow("same instant") << noon << "2024-06-15 12:00:00"
                                  << "Just"
                                  << "12:00";
    QTest::newRow("59 s ago") << noon << "2024-06-15 11:59:01"
                              << "Just"
                              << "11:59";
    // 59.999 s must not round up to 60, which would read "1 minute ago".
    QTest::newRow("59.999 s ago") << local(2024, 6, 15, 12, 0, 0, 999) << "2024-06-15 11:59:01"
                                  << "Just"
                                  << "11:59";
    QTest::newRow("60 s ago") << noon << "2024-06-15 11:59:00"
                              << "1 minute ago"
                              << "11:59";
    // Minutes are cut, not rounded: 119 / 60 gives 1.
    QTest::newRow("119 s ago") << noon << "2024-06-15 11:58:01"
                               << "1 minute ago"
                               << "11:58";
    QTest::newRow("120 s ago") << noon << "2024-06-15 11:58:00"
                               << "2 minutes ago"
                               << "11:58";
    QTest::newRow("59 min 59 s ago") << noon << "2024-06-15 11:00:01"
                                     << "59 minutes ago"
                                     << "11:00";
    // 3600 s is the first age past the minute form, so the relative text becomes the clock time.
    QTest::newRow("one hour ago, today") << noon << "2024-06-15 11:00:00"
                                         << "11:00"
                                         << "11:00";
    QTest::newRow("one hour ahead") << noon << "2024-06-15 13:00:00"
                                    << "Just"
                                    << "13:00";
    // 23:50 to 00:30 is 40 minutes, and the age rule wins over the change of day; the absolute
    // text still says yesterday.
    QTest::newRow("across midnight within the hour") << local(2024, 6, 15, 0, 30) << "2024-06-14 23:50:00"
                                                     << "40 minutes ago"
                                                     << "Yesterday 23:50";
    QTest::newRow("yesterday") << noon << "2024-06-14 09:05:00"
                               << "Yesterday 09:05"
                               << "Yesterday 09:05";
    QTest::newRow("first of month, last day before") << local(2024, 3, 1, 10, 0) << "2024-02-29 08:00:00"
                                                     << "Yesterday 08:00"
                                                     << "Yesterday 08:00";
    // Yesterday takes precedence over the year, so the year change does not bring out the full
    // date.
    QTest::newRow("new year's day, 31 December") << local(2025, 1, 1, 10, 0) << "2024-12-31 18:30:00"
                                                 << "Yesterday 18:30"
                                                 << "Yesterday 18:30";
    QTest::newRow("new year's day, 30 December") << local(2025, 1, 1, 10, 0) << "2024-12-30 18:30:00"
                                                 << "12/30/2024"
                                                 << "12/30/2024 18:30";
    QTest::newRow("earlier this year, no leading zeros") << noon << "2024-03-05 09:05:00"
                                                         << "3/5"
                                                         << "3/5 09:05";
    QTest::newRow("future date this year") << noon << "2024-09-20 07:00:00"
                                           << "Just"
                                           << "9/20 07:00";
    QTest::newRow("future date next year") << noon << "2025-02-01 07:00:00"
                                           << "Just"
                                           << "2/1/2025 07:00";
    // Only 36 hours and one second back, yet two dates away: days are counted by date, not in
    // blocks of 24 hours.
    QTest::newRow("two days ago") << noon << "2024-06-13 23:59:59"
                                  << "6/13"
                                  << "6/13 23:59";
    QTest::newRow("iso local with T") << noon << "2024-06-15T11:30:00"
                                      << "30 minutes ago"
                                      << "11:30";
    QTest::newRow("without seconds") << noon << "2024-06-15 11:30"
                                     << "30 minutes ago"
                                     << "11:30";
    // The fraction counts: the age is 59.5 s. Dropping it would give 60 s and "1 minute ago".
    QTest::newRow("with fraction") << noon << "2024-06-15 11:59:00.500"
                                   << "Just"
                                   << "11:59";
    QTest::newRow("date only") << noon << "2024-06-14"
                               << "Yesterday 00:00"
                               << "Yesterday 00:00";
}

void TestTimeText::formats()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QFETCH(QString, relative);
    QFETCH(QString, absolute);
    m_clock.set(now);
    QCOMPARE(vymFormatTime(text), relative);
    QCOMPARE(vymFormatTime2(text), absolute);
}

void TestTimeText::isoFormsInOtherZones_data()
{
    QTest::addColumn<QString>("text");
    // No absolute column here: the clock time would follow the machine's zone, while the age does
    // not.
    QTest::addColumn<QString>("relative");
    // Now is 12:00 UTC, whatever zone the machine is in.
    QTest::newRow("utc") << "2024-06-15T11:30:00Z"
                         << "30 minutes ago";
    QTest::newRow("lower-case z") << "2024-06-15t11:30:00z"
                                  << "30 minutes ago";
    QTest::newRow("east offset") << "2024-06-15T19:30:00+08:00"
                                 << "30 minutes ago";
    // 06:30 at five hours behind UTC is 11:30 UTC.
    QTest::newRow("west offset without colon") << "2024-06-15T06:30:00-0500"
                                               << "30 minutes ago";
    QTest::newRow("fraction, just under a minute") << "2024-06-15T11:59:00.001Z"
                                                   << "Just";
    // 0.0009 s is cut to 0 ms, which leaves an age of exactly 60 s; rounding up to 1 ms would
    // leave 59.999 s and "Just".
    QTest::newRow("microseconds rounded down") << "2024-06-15T11:59:00.0009Z"
                                               << "1 minute ago";
}

void TestTimeText::isoFormsInOtherZones()
{
    QFETCH(QString, text);
    QFETCH(QString, relative);
    m_clock.set(QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toLocalTime());
    QCOMPARE(vymFormatTime(text), relative);
}

// Near misses count as unparsable: the whole text has to match and its date, time and offset have
// to exist, or both formatters return the input untouched.
void TestTimeText::unparsableTextComesBackAsIs_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << "yesterday";
    QTest::newRow("month 13") << "2024-13-01 10:00:00";
    QTest::newRow("30 February") << "2024-02-30 10:00:00";
    QTest::newRow("hour 25") << "2024-06-15 25:00:00";
    QTest::newRow("trailing junk") << "2024-06-15 10:00:00 tomorrow";
    QTest::newRow("slashes") << "2024/06/15 10:00:00";
    QTest::newRow("offset out of range") << "2024-06-15T10:00:00+25:00";
}

void TestTimeText::unparsableTextComesBackAsIs()
{
    QFETCH(QString, text);
    m_clock.set(local(2024, 6, 15, 12, 0));
    QCOMPARE(vymFormatTime(text), text);
    QCOMPARE(vymFormatTime2(text), text);
}

void TestTimeText::chineseUsesItsCatalogue()
{
    // Every pattern key must be in the Chinese catalogue: the text changes, the values stay.
    m_clock.set(local(2024, 6, 15, 12, 0));
    // One text for each form, in order: just now, minutes, yesterday, this year, another year.
    const QStringList texts{"2024-06-15 11:59:30", "2024-06-15 11:20:00", "2024-06-14 08:05:00", "2024-03-05 09:05:00",
                            "2023-03-05 09:05:00"};
    QStringList english;
    // Each text adds its relative form at 2i and its absolute form at 2i + 1, which the fixed
    // indexes at the end rely on.
    for (const QString &t : texts)
        english << vymFormatTime(t) << vymFormatTime2(t);

    I18n::instance()->setRequestedLocale(QStringLiteral("zh_CN"));
    QStringList chinese;
    for (const QString &t : texts)
        chinese << vymFormatTime(t) << vymFormatTime2(t);
    // Restored before the checks, because a failing QVERIFY returns at once and would leave the
    // locale Chinese.
    I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));

    for (int i = 0; i < english.size(); ++i) {
        // The clock time alone ("09:05" today) is the same in both languages.
        if (english.at(i).size() == 5 && english.at(i).at(2) == QLatin1Char(':'))
            continue;
        QVERIFY2(chinese.at(i) != english.at(i), qPrintable(english.at(i)));
        // A percent sign left over would be a placeholder that was not filled in.
        QVERIFY2(!chinese.at(i).contains(QLatin1Char('%')), qPrintable(chinese.at(i)));
    }
    QVERIFY(chinese.at(2).contains(QStringLiteral("40")));    // 40 minutes ago
    QVERIFY(chinese.at(5).contains(QStringLiteral("08:05"))); // yesterday
    // Index 9 is the absolute form of the fifth text, the one from another year, so the year has
    // to survive.
    QVERIFY(chinese.at(9).contains(QStringLiteral("2023")));
}

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
