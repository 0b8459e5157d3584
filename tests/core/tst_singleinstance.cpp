// One client per profile folder: the lock and the local socket between two starts.
#include "core/SingleInstance.h"

#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TstSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void aSecondStartRaisesTheFirst()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("profile"));
        SingleInstance first(folder);
        QVERIFY(first.claim());
        QVERIFY(first.isPrimary());
        QVERIFY(QFile::exists(first.lockPath()));
        QCOMPARE(QFile::permissions(folder) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        SingleInstance second(folder);
        QVERIFY(!second.claim());
        QVERIFY(!second.isPrimary());
        // A start that uses a plain lock file does not take the profile either.
        QLockFile older(first.lockPath());
        older.setStaleLockTime(0);
        QVERIFY(!older.tryLock(0));
        QSignalSpy shown(&first, &SingleInstance::showRequested);
        QVERIFY(second.askPrimaryToShow());
        QTRY_COMPARE(shown.count(), 1);

        // Another profile is another client.
        SingleInstance other(dir.filePath(QStringLiteral("other")));
        QVERIFY(other.claim());
        QVERIFY(SingleInstance::serverName(folder)
                != SingleInstance::serverName(dir.filePath(QStringLiteral("other"))));
    }

    void theProfileIsFreeAgain_data()
    {
        QTest::addColumn<bool>("crashed");
        QTest::newRow("the first start ended") << false;
        // A lock file whose process is gone.
        QTest::newRow("the first start crashed") << true;
    }

    void theProfileIsFreeAgain()
    {
        QFETCH(bool, crashed);
        QTemporaryDir dir;
        if (crashed) {
            QFile lock(dir.filePath(QStringLiteral("kavrel.lock")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            // A process id above the kernel's limit, so never a live one.
            lock.write("4194305\nkavrel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        } else {
            SingleInstance first(dir.path());
            QVERIFY(first.claim());
        }
        SingleInstance next(dir.path());
        QVERIFY(next.claim());
    }

    void noAnswerFromAHungHolder()
    {
        QTemporaryDir dir;
        // A lock held without the socket: the asker gives up in time, not for good.
        QLockFile held(dir.filePath(QStringLiteral("kavrel.lock")));
        QVERIFY(held.tryLock(0));
        SingleInstance second(dir.path());
        QVERIFY(!second.claim());
        QVERIFY(!second.askPrimaryToShow(200));
    }
};

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
