// The short sounds' player of the media library with the application's own sound files:
// played to the end once or several times, looped until stopped, a broken sound reported
// with the player still usable, the end of a replaced sound kept from the next one, and a
// sound replaced while the one before is still loading, many times in a row, without the
// UI thread ever stuck and with every thread it started gone again.

#include "TestTimes.h"
#include "core/MediaBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" media::Backend *kavrel_media_backend();

namespace {

using State = media::Player::State;
using Status = media::Player::Status;

QUrl sound(const QString &name)
{
    return QUrl::fromLocalFile(qEnvironmentVariable("KAVREL_SOURCE_DIR") + QStringLiteral("/assets/audio/") + name);
}

const QStringList kSounds = {QStringLiteral("message.mp3"), QStringLiteral("talk_call.mp3"),
                             QStringLiteral("talk_video_call.mp3"), QStringLiteral("talk_cancel.mp3"),
                             QStringLiteral("scan.mp3")};

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Once the threads a stopped pipeline lets go have ended: the count held for a second.
int settledThreadCount()
{
    g_thread_pool_stop_unused_threads(); // GStreamer's tasks park their threads there
    int last = threadCount();
    for (int held = 0, rounds = 0; held < 10 && rounds < 100; ++rounds) {
        QTest::qWait(100);
        g_thread_pool_stop_unused_threads();
        const int now = threadCount();
        held = now == last ? held + 1 : 0;
        last = now;
    }
    return last;
}

// What a player told its listener.
struct Heard
{
    QList<State> states;
    int restarts = 0;
    int ended = 0;
    QStringList failures;
};

std::unique_ptr<media::Player> makePlayer(Heard &heard)
{
    std::unique_ptr<media::Player> player = kavrel_media_backend()->makeSoundPlayer();
    media::Player::Listener l;
    l.stateChanged = [&heard](State s) { heard.states << s; };
    l.positionChanged = [&heard](qint64 ms) { heard.restarts += ms == 0 ? 1 : 0; };
    l.ended = [&heard] { ++heard.ended; };
    l.failed = [&heard](const QString &text) { heard.failures << text; };
    player->setListener(std::move(l));
    return player;
}

// Aborts the test when the UI thread stops turning its event loop, so that a
// deadlock ends as a failure instead of a hang. Not a measure of time: the limit is
// far beyond any wait of a healthy run.
class Watchdog
{
public:
    Watchdog()
    {
        QObject::connect(&m_beat, &QTimer::timeout, [this] { ++m_beats; });
        m_beat.start(50);
        m_thread = std::thread([this] {
            const auto limit = std::chrono::seconds(30 * testtime::scale());
            int seen = m_beats;
            auto since = std::chrono::steady_clock::now();
            while (!m_done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (m_beats != seen) {
                    seen = m_beats;
                    since = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - since > limit) {
                    std::fputs("the UI thread is stuck\n", stderr);
                    std::abort();
                }
            }
        });
    }
    ~Watchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    QTimer m_beat;
    std::atomic<int> m_beats{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class TestSoundPlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const QString &name : kSounds)
            QVERIFY2(QFile::exists(sound(name).toLocalFile()), qPrintable(name));
    }

    void playsToTheEnd_data()
    {
        QTest::addColumn<int>("loops");
        QTest::newRow("once") << 1;
        QTest::newRow("three times") << 3;
    }

    void playsToTheEnd()
    {
        QFETCH(int, loops);
        Heard heard;
        auto player = makePlayer(heard);
        player->setLoops(loops);
        player->setVolume(0.5f);
        player->setSource(sound(QStringLiteral("scan.mp3")));
        QCOMPARE(player->status(), Status::Loading);
        // Twice: a sound that ended plays again from its start.
        for (int round = 1; round <= 2; ++round) {
            player->play();
            QCOMPARE(player->state(), State::Playing);
            QTRY_COMPARE_WITH_TIMEOUT(heard.ended, round, testtime::ms(20000));
            QCOMPARE(heard.restarts, round * (loops - 1));
            QCOMPARE(player->state(), State::Stopped);
            QCOMPARE(player->status(), Status::Ended);
        }
        QCOMPARE(heard.states, (QList<State>{State::Playing, State::Stopped, State::Playing, State::Stopped}));
        QVERIFY(heard.failures.isEmpty());
        QVERIFY(player->duration() > 0);
    }

    void loopsUntilStopped()
    {
        Heard heard;
        auto player = makePlayer(heard);
        player->setLoops(media::Player::kForever);
        player->setSource(sound(QStringLiteral("scan.mp3")));
        player->play();
        QTRY_VERIFY_WITH_TIMEOUT(heard.restarts >= 3, testtime::ms(20000));
        player->stop();
        QCOMPARE(player->state(), State::Stopped);
        QCOMPARE(heard.ended, 0);
        QVERIFY(heard.failures.isEmpty());
        // Nothing of the stopped pipeline comes back later.
        const int restarts = heard.restarts;
        player->setLoops(1);
        player->setSource(sound(QStringLiteral("scan.mp3")));
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(heard.ended, 1, testtime::ms(20000));
        QCOMPARE(heard.restarts, restarts);
    }

    void failureLeavesItUsable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("missing") << "missing.mp3" << QByteArray();
        QTest::newRow("not a sound") << "text.mp3" << QByteArray("just some words, not a sound at all\n").repeated(64);
    }

    void failureLeavesItUsable()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(file);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        Heard heard;
        auto player = makePlayer(heard);
        player->setSource(QUrl::fromLocalFile(path));
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(heard.failures.size(), 1, testtime::ms(20000));
        QVERIFY(!heard.failures.first().isEmpty());
        QCOMPARE(player->state(), State::Stopped);
        QCOMPARE(player->status(), Status::Invalid);

        player->setSource(sound(QStringLiteral("scan.mp3")));
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(heard.ended, 1, testtime::ms(20000));
        QCOMPARE(heard.failures.size(), 1);
    }

    // The end of a sound that was replaced before the UI thread heard of it.
    void staleEndIgnored()
    {
        Heard heard;
        auto player = makePlayer(heard);
        player->setSource(sound(QStringLiteral("scan.mp3")));
        player->play();
        // Without turning the event loop: the short sound ends meanwhile, and its end
        // waits in the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(testtime::ms(2000)));
        player->setSource(sound(QStringLiteral("talk_call.mp3"))); // 2.5 s long
        player->play();
        QTRY_COMPARE_WITH_TIMEOUT(player->status(), Status::Loaded, testtime::ms(20000));
        QCOMPARE(heard.ended, 0);
        QCOMPARE(player->state(), State::Playing);
        player->stop();
    }

    // As the application's sounds go: each new one stops and clears the one before,
    // which may still be loading, and starts.
    void replacedWhileLoading()
    {
        {
            // GStreamer's own lasting threads (its clock, the plugins' first use).
            Heard heard;
            auto warm = makePlayer(heard);
            warm->setSource(sound(QStringLiteral("scan.mp3")));
            warm->play();
            QTRY_COMPARE_WITH_TIMEOUT(heard.ended, 1, testtime::ms(20000));
        }
        const int threads = settledThreadCount();
        {
            Watchdog watchdog;
            Heard heard;
            auto player = makePlayer(heard);
            for (int i = 0; i < 200; ++i) {
                player->stop();
                player->setSource(QUrl());
                player->setLoops(i % 2 ? media::Player::kForever : 1);
                player->setVolume(1.0f);
                player->setSource(sound(kSounds[i % kSounds.size()]));
                player->play();
                QTest::qWait(i % 12); // from a sound not yet built to one playing
            }
            QVERIFY(heard.failures.isEmpty());
            QCOMPARE(heard.ended, 0); // every sound was cut off by the next one

            player->stop();
            player->setSource(QUrl());
            player->setLoops(1);
            player->setSource(sound(QStringLiteral("scan.mp3")));
            player->play();
            QTRY_COMPARE_WITH_TIMEOUT(heard.ended, 1, testtime::ms(20000));

            // Gone while its last sound loads.
            player->setSource(sound(QStringLiteral("talk_call.mp3")));
            player->play();
        }
        QCOMPARE(settledThreadCount(), threads);
    }
};

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
