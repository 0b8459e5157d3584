// The badges of the tab rail: counts by source key, summed per tab.

#include "core/AppRouter.h"
#include "messaging/BadgeAction.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class TestBadge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        AppRouter::resetForTest();
        AppRouter::setUp();
    }

    void cleanup() { AppRouter::resetForTest(); }

    // Each source keeps its own count; the tab shows their sum; a new count replaces
    // the source's old one. Every put notifies the tab list, also for a tab that does
    // not exist, which changes no count.
    void sumsBySource()
    {
        TabPageConfig *index = AppRouter::getTabPageByName(QStringLiteral("index"));
        TabPageConfig *my = AppRouter::getTabPageByName(QStringLiteral("my"));
        QVERIFY(index && my);
        QSignalSpy tabList(AppRouter::instance(), &AppRouter::tabListChanged);

        BadgeAction::put(3, QStringLiteral("chat"), QStringLiteral("index"));
        BadgeAction::put(2, QStringLiteral("system"), QStringLiteral("index"));
        BadgeAction::put(5, QStringLiteral("system"), QStringLiteral("my"));
        QCOMPARE(index->badgeSum(), 5);
        QCOMPARE(my->badgeSum(), 5);

        BadgeAction::put(1, QStringLiteral("chat"), QStringLiteral("index"));
        QCOMPARE(index->badgeSum(), 3);
        QCOMPARE(index->badges().value(QStringLiteral("chat")).toInt(), 1);

        BadgeAction::put(0, QStringLiteral("chat"), QStringLiteral("index"));
        BadgeAction::put(9, QStringLiteral("chat"), QStringLiteral("nowhere"));
        QCOMPARE(index->badgeSum(), 2);
        QCOMPARE(my->badgeSum(), 5);
        QCOMPARE(AppRouter::getTabPageByName(QStringLiteral("contact"))->badgeSum(), 0);
        QCOMPARE(tabList.count(), 6);
    }
};

QTEST_MAIN(TestBadge)
#include "tst_badge.moc"
