// Calls between real client processes (alice, bob, carol and dave, each its own profile)
// through the local service process, with test sources and ICE on loopback, driven
// through each client's --test-control input: what a user sees and what each side
// stores, at the ends of the call table.
#include "CallClients.h"
#include "TestTimes.h"
#include "TurnRelay.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace callclients;

namespace {

// The limit handed to most waits here. A wait returns as soon as its condition holds, so the full
// time is spent only when something is failing.
int waitMs()
{
    return testtime::ms(30000);
}

// ICE moves on from connected to completed while the link stays up, and a report can catch it in
// either state, so both count.
bool linkUp(const QString &state)
{
    return state == QLatin1String("IceConnected") || state == QLatin1String("IceCompleted");
}

// The call's own state is not enough: each client has a sending and a receiving link, and both
// must be up. A key absent from the report reads as an empty string and gives false.
bool connectedBothWays(const Report &r)
{
    return r.value(QStringLiteral("state")) == QLatin1String("connected") && linkUp(r.value(QStringLiteral("sending")))
           && linkUp(r.value(QStringLiteral("receiving")));
}

// Compares with "0" rather than testing for an absent "1", so an empty or partial report is not
// taken for a closed call.
bool idleAndClosed(const Report &r)
{
    return r.value(QStringLiteral("status")) == QLatin1String("idle") && r.value(QStringLiteral("page")) == QLatin1String("0")
           && r.value(QStringLiteral("mini")) == QLatin1String("0");
}

// A missing or non-numeric value counts as 0, so a threshold on it simply does not hold yet.
quint64 count(const Report &r, const char *key)
{
    return r.value(QString::fromLatin1(key)).toULongLong();
}

} // namespace

// The four clients are launched once and shared by the tests, which run in the order they are
// declared. Profiles outlive each test and even a client's restart, so chat records and events
// pile up. For that reason a test first notes the record counts and event marks it needs, then
// looks only at what came after them.
class TestTwoClients : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    // The settings common to all clients. Carol and dave get altered copies, and bob is restarted
    // with this one after being killed.
    QProcessEnvironment m_env;
    std::unique_ptr<Client> alice, bob, carol, dave;

    // Skips clients not yet created, as when initTestCase fails before making them.
    QString tails() const
    {
        QStringList out;
        for (const auto *c : {&alice, &bob, &carol, &dave})
            if (*c)
                out << (*c)->tail();
        return out.join(QLatin1Char('\n'));
    }

    // Holds null pointers until initTestCase has created the clients.
    QList<Client *> clients() const { return {alice.get(), bob.get(), carol.get(), dave.get()}; }

    // The records of `peer`'s chat stored since `before` of them, once there are `n`.
    QList<CallRecord> newRecords(Client &c, const Client &peer, qsizetype before, qsizetype n)
    {
        QElapsedTimer clock;
        clock.start();
        QList<CallRecord> records = c.records(peer.userId);
        // Reaching the limit is not reported here: the caller gets whatever is stored and checks
        // the size. With 3 records before and 1 expected, this waits for a fourth and returns it.
        // If a fifth is there too, both come back and the caller's check for exactly one fails.
        while (records.size() < before + n && clock.elapsed() < waitMs()) {
            pause(100);
            records = c.records(peer.userId);
        }
        return records.mid(before);
    }

    // Placed by `caller`, rung and accepted at `callee`, both links up on both sides.
    void connectCall(Client &caller, Client &callee, bool video)
    {
        // Taken before the call is placed, so a ring that comes in at once is still found and one
        // from an earlier call is not.
        const qsizetype ring = callee.mark();
        caller.send(QStringLiteral("call %1 %2").arg(callee.userId, video ? "video" : "voice"));
        QVERIFY2(callee.waitFor(QStringLiteral("ring"), {caller.userId, video ? "video" : "voice"}, waitMs(), ring),
                 "see the clients' lines below");
        // As a user does, once the card has come in.
        pause(700);
        callee.send(QStringLiteral("accept"));
        // Asks both sides, since one client can report its links up while the other is still
        // connecting.
        for (Client *c : {&caller, &callee})
            QVERIFY2(c->reportWhen(connectedBothWays, waitMs()), "see the clients' lines below");
    }

    // Both counts must be taken before the call is placed, each from that client's own chat with
    // the other. The two sides are expected to store the same reason, whoever hangs up.
    void hangUpAndCheck(Client &ender, Client &other, const QString &reason, qsizetype enderBefore,
                        qsizetype otherBefore)
    {
        ender.send(QStringLiteral("hangup"));
        for (Client *c : {&ender, &other})
            QVERIFY2(c->reportWhen(idleAndClosed, waitMs()), "see the clients' lines below");
        // Pairs each client with its peer and its own count. The two counts can differ, so
        // swapping them would slice the wrong records.
        for (auto [c, peer, before] : {std::tuple{&ender, &other, enderBefore}, std::tuple{&other, &ender, otherBefore}}) {
            const QList<CallRecord> records = newRecords(*c, *peer, before, 1);
            QVERIFY2(records.size() == 1, qPrintable(c->account + ": " + QString::number(records.size()) + " records"));
            QCOMPARE(records[0].reason, reason);
            // A record without a duration has -1 and fails here. Callers must keep the call up for
            // more than a second before they come to this.
            QVERIFY2(records[0].seconds >= 1, qPrintable(QString::number(records[0].seconds)));
        }
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_service.start(&error), qPrintable(error));
        // Must follow start(), which reads the addresses and key that this environment passes on.
        m_env = m_service.clientEnvironment();
        // The second argument is the user id that the client's "ready" line has to carry, so it
        // must belong to the account named first.
        alice = std::make_unique<Client>(QStringLiteral("alice"), QStringLiteral("1"));
        bob = std::make_unique<Client>(QStringLiteral("bob"), QStringLiteral("2"));
        carol = std::make_unique<Client>(QStringLiteral("carol"), QStringLiteral("3"));
        dave = std::make_unique<Client>(QStringLiteral("dave"), QStringLiteral("4"));
        // Carol's calls ring out soon; dave has neither a test source nor a sound server.
        QProcessEnvironment carolEnv = m_env;
        carolEnv.insert(QStringLiteral("KAVREL_CALL_RING_TIMEOUT"), QStringLiteral("3"));
        QProcessEnvironment daveEnv = m_env;
        // Replaces the "test" value that clientEnvironment() sets for the others.
        daveEnv.insert(QStringLiteral("KAVREL_CALL_MEDIA"), QStringLiteral("devices"));
        daveEnv.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/kavrel-pulse"));
        daveEnv.insert(QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("kavrel-nonexistent"));
        // All are launched before any is waited for, so their start-up times overlap instead of
        // adding up.
        QVERIFY(alice->launch(m_env) && bob->launch(m_env) && carol->launch(carolEnv) && dave->launch(daveEnv));
        for (Client *c : clients())
            QVERIFY2(c->waitReady(testtime::ms(60000)), "see the clients' lines below");
    }

    // A test that failed half-way leaves no call behind for the next.
    void cleanup()
    {
        // Printed before the commands below are sent, so the tails show the clients as the failure
        // left them.
        if (QTest::currentTestFailed())
            for (const QString &line : tails().split(QLatin1Char('\n')))
                qWarning("%s", qPrintable(line));
        for (Client *c : clients()) {
            if (!c->running())
                continue;
            // A client that does not answer gives an empty report, hence an empty status, and is
            // sent nothing. A connected call takes "hangup"; any other call that is not idle takes
            // "cancel".
            const Report r = c->report();
            const QString status = r.value(QStringLiteral("status"));
            if (status == QLatin1String("connected"))
                c->send(QStringLiteral("hangup"));
            else if (!status.isEmpty() && status != QLatin1String("idle"))
                c->send(QStringLiteral("cancel"));
        }
        // Also runs after a passing test. aSecondCallerFindsTheLineBusy relies on it, as it hangs
        // up at its end without waiting.
        for (Client *c : clients())
            if (c->running())
                c->reportWhen(idleAndClosed, waitMs());
    }

    // Runs even when initTestCase failed, hence the null check. The clients quit first, while the
    // service they talk to is still up.
    void cleanupTestCase()
    {
        for (Client *c : clients())
            if (c)
                c->quit(10000);
        m_service.stop();
    }

    // Placed, accepted, both links up on both sides, sound and picture decoded on both,
    // the mini window showing the peer; bob hangs up after 2 s and each chat has one record.
    void aVideoCallCarriesSoundAndPictureBothWays()
    {
        const qsizetype aliceBefore = alice->records(bob->userId).size();
        const qsizetype bobBefore = bob->records(alice->userId).size();
        connectCall(*alice, *bob, true);
        // A QVERIFY2 that fails inside connectCall returns only from connectCall, so the test has
        // to stop itself.
        if (QTest::currentTestFailed())
            return;
        // Starts once both sides have reported their links up; the two seconds before the hang-up
        // are counted from here.
        QElapsedTimer connected;
        connected.start();
        // The counters run over the process's calls: what this one adds.
        const Report aliceAt = alice->report(), bobAt = bob->report();
        QVERIFY(aliceAt.value(QStringLiteral("page")) == QLatin1String("1"));
        for (auto [c, at] : {std::pair{alice.get(), aliceAt}, std::pair{bob.get(), bobAt}}) {
            // Each client is measured against its own starting report: one at 140 for audio and 60
            // for video has to reach 165 and 70. The copy in the capture is needed because C++17
            // does not let a lambda capture a structured binding directly.
            const auto flowing = c->reportWhen(
                [at = at](const Report &r) {
                    return count(r, "audio") >= count(at, "audio") + 25 && count(r, "video") >= count(at, "video") + 10;
                },
                waitMs());
            QVERIFY2(flowing, "see the clients' lines below");
        }

        const qsizetype mini = alice->mark();
        alice->send(QStringLiteral("minimise"));
        QVERIFY2(alice->waitFor(QStringLiteral("mini-open"), {}, waitMs(), mini), "see the clients' lines below");
        // The picture's colour is checked only on a real display. On the offscreen platform the
        // frame count has to do.
        const bool drawn = m_env.value(QStringLiteral("QT_QPA_PLATFORM")) == QLatin1String("xcb");
        const auto shown = alice->reportWhen(
            [drawn](const Report &r) {
                return r.value(QStringLiteral("page")) == QLatin1String("0") && count(r, "mini-frames") >= 5
                       && (!drawn || r.value(QStringLiteral("mini-colour")).toInt() >= 30);
            },
            waitMs());
        QVERIFY2(shown, "see the clients' lines below");

        // Waits out the rest of the two seconds. If the checks above took 1400 ms this pauses for
        // 600; if they took 2600 ms, the lower bound of 0 stops the value going negative.
        pause(int(std::max<qint64>(0, 2000 - connected.elapsed())));
        // Bob ends the call, so his count goes first.
        hangUpAndCheck(*bob, *alice, QStringLiteral("hang_up"), bobBefore, aliceBefore);
    }

    // Calls that end before they connect: each side's record, nothing left on show.
    void endsBeforeConnecting_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("step"); // what ends it: "refuse" (bob), "cancel" (the caller), or nothing
        QTest::addColumn<QString>("reason");
        // Empty means that no toast is looked for, not that none may appear.
        QTest::addColumn<QString>("callerToast");
        QTest::newRow("refused") << "alice" << "refuse" << "refuse" << "Call rejected";
        QTest::newRow("cancelled before the answer") << "alice" << "cancel" << "cancel" << "";
        // Carol places this one because her environment shortens the ring timeout. Nobody sends a
        // command, and the call ends by itself.
        QTest::newRow("rung out") << "carol" << "" << "timeout" << "";
    }

    void endsBeforeConnecting()
    {
        QFETCH(QString, caller);
        QFETCH(QString, step);
        QFETCH(QString, reason);
        QFETCH(QString, callerToast);
        Client &from = caller == QLatin1String("alice") ? *alice : *carol;
        const qsizetype fromBefore = from.records(bob->userId).size();
        const qsizetype bobBefore = bob->records(from.userId).size();
        // Bob's mark serves for the ring, for its end and for the check that he never connected,
        // so it has to precede the call.
        const qsizetype fromMark = from.mark(), bobMark = bob->mark();

        from.send(QStringLiteral("call %1 voice").arg(bob->userId));
        QVERIFY2(bob->waitFor(QStringLiteral("ring"), {from.userId, "voice"}, waitMs(), bobMark), "see the clients' lines below");
        pause(700);
        // The step's name is also the command sent to the client.
        if (step == QLatin1String("refuse"))
            bob->send(step);
        else if (step == QLatin1String("cancel"))
            from.send(step);
        QVERIFY2(bob->waitFor(QStringLiteral("ring-end"), {}, waitMs(), bobMark), "see the clients' lines below");
        for (Client *c : {&from, bob.get()})
            QVERIFY2(c->reportWhen(idleAndClosed, waitMs()), "see the clients' lines below");
        // The text is split because events hold separate words: "Call rejected" is matched as
        // "Call", "rejected" at the start of the toast.
        if (!callerToast.isEmpty())
            QVERIFY2(from.waitFor(QStringLiteral("toast"), callerToast.split(' '), waitMs(), fromMark),
                     "see the clients' lines below");
        // Neither side got as far as connecting.
        for (Client *c : {&from, bob.get()})
            QVERIFY(!c->waitFor(QStringLiteral("state"), {"connected"}, 0, c == bob.get() ? bobMark : fromMark));

        // Both sides must store the same reason, whichever of them ended the call.
        for (auto [c, peer, before] : {std::tuple{&from, bob.get(), fromBefore}, std::tuple{bob.get(), &from, bobBefore}}) {
            const QList<CallRecord> records = newRecords(*c, *peer, before, 1);
            QVERIFY2(records.size() == 1, qPrintable(c->account + ": " + QString::number(records.size()) + " records"));
            QCOMPARE(records[0].reason, reason);
            QCOMPARE(records[0].kind, QStringLiteral("voice_call"));
        }
    }

    // A second caller reaches a user already in a call: "busy" on both of their sides,
    // and the call under way goes on.
    void aSecondCallerFindsTheLineBusy()
    {
        connectCall(*alice, *bob, true);
        if (QTest::currentTestFailed())
            return;
        const qsizetype carolBefore = carol->records(bob->userId).size();
        const qsizetype bobBefore = bob->records(carol->userId).size();
        // Bob's mark comes after alice's call rang, so the check below for no ring sees only what
        // carol causes.
        const qsizetype carolMark = carol->mark(), bobMark = bob->mark();
        carol->send(QStringLiteral("call %1 voice").arg(bob->userId));
        QVERIFY2(carol->waitFor(QStringLiteral("toast"), {"The", "other", "party's", "busy", "line"}, waitMs(), carolMark),
                 "see the clients' lines below");
        QVERIFY2(carol->reportWhen(idleAndClosed, waitMs()), "see the clients' lines below");
        // Bob gets a record of the attempt as well, although he is never rung.
        for (auto [c, peer, before] : {std::tuple{carol.get(), bob.get(), carolBefore}, std::tuple{bob.get(), carol.get(), bobBefore}}) {
            const QList<CallRecord> records = newRecords(*c, *peer, before, 1);
            QVERIFY2(records.size() == 1, qPrintable(c->account + ": " + QString::number(records.size()) + " records"));
            QCOMPARE(records[0].reason, QStringLiteral("busy"));
        }
        // A timeout of 0 searches the events already received without waiting. It means something
        // only here, once carol is idle and both records are stored.
        QVERIFY(!bob->waitFor(QStringLiteral("ring"), {}, 0, bobMark));
        // A single report with no retry: the first call has to be up at this very moment, not just
        // recover later.
        for (Client *c : {alice.get(), bob.get()})
            QVERIFY2(connectedBothWays(c->report()), "see the clients' lines below");
        alice->send(QStringLiteral("hangup"));
    }

    // Dave's microphone cannot open. As the caller his page stays on "Calling" with the
    // reason until he cancels, and nothing rings; as the callee his accept turns into a refusal.
    void mediaFailing_data()
    {
        QTest::addColumn<bool>("daveCalls");
        QTest::newRow("the caller's") << true;
        QTest::newRow("the callee's") << false;
    }

    void mediaFailing()
    {
        QFETCH(bool, daveCalls);
        const qsizetype daveBefore = dave->records(alice->userId).size();
        const qsizetype aliceBefore = alice->records(dave->userId).size();
        const qsizetype daveMark = dave->mark(), aliceMark = alice->mark();
        // Matched against the first words of the toast, so a message that goes on after them still
        // fits.
        const QStringList noMedia{"Unauthorized", "camera", "and", "microphone", "permissions"};
        if (daveCalls) {
            dave->send(QStringLiteral("call %1 voice").arg(alice->userId));
            QVERIFY2(dave->waitFor(QStringLiteral("toast"), noMedia, waitMs(), daveMark), "see the clients' lines below");
            // Read after the toast, to show that the failure itself did not end the call or close
            // the page.
            const Report calling = dave->report();
            QCOMPARE(calling.value(QStringLiteral("status")), QStringLiteral("calling"));
            QCOMPARE(calling.value(QStringLiteral("page")), QStringLiteral("1"));
            dave->send(QStringLiteral("cancel"));
            QVERIFY2(dave->reportWhen(idleAndClosed, waitMs()), "see the clients' lines below");
            const QList<CallRecord> records = newRecords(*dave, *alice, daveBefore, 1);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records[0].reason, QStringLiteral("cancel"));
            // The call never went out: alice has only the record the cancel sends.
            QCOMPARE(newRecords(*alice, *dave, aliceBefore, 1).size(), 1);
            // Checked after alice's record has arrived, so the attempt is over and a ring would
            // already be among her events.
            QVERIFY(!alice->waitFor(QStringLiteral("ring"), {}, 0, aliceMark));
        } else {
            alice->send(QStringLiteral("call %1 voice").arg(dave->userId));
            QVERIFY2(dave->waitFor(QStringLiteral("ring"), {alice->userId, "voice"}, waitMs(), daveMark),
                     "see the clients' lines below");
            pause(700);
            // Dave rings normally, as his media fails only once he accepts. Alice then sees the
            // same toast as for a plain refusal.
            dave->send(QStringLiteral("accept"));
            QVERIFY2(dave->waitFor(QStringLiteral("toast"), noMedia, waitMs(), daveMark), "see the clients' lines below");
            QVERIFY2(alice->waitFor(QStringLiteral("toast"), {"Call", "rejected"}, waitMs(), aliceMark),
                     "see the clients' lines below");
            for (Client *c : {alice.get(), dave.get()})
                QVERIFY2(c->reportWhen(idleAndClosed, waitMs()), "see the clients' lines below");
            // The stored reason is "refuse" on both sides, even though dave sent "accept".
            for (auto [c, peer, before] : {std::tuple{alice.get(), dave.get(), aliceBefore}, std::tuple{dave.get(), alice.get(), daveBefore}}) {
                const QList<CallRecord> records = newRecords(*c, *peer, before, 1);
                QVERIFY2(records.size() == 1, qPrintable(c->account + ": " + QString::number(records.size()) + " records"));
                QCOMPARE(records[0].reason, QStringLiteral("refuse"));
            }
        }
    }

    // Bob's process dies mid-call: alice's links fail or stay down past their grace, and
    // her call ends as dropped.
    void aKilledPeerDropsTheCall()
    {
        // Only alice's side is counted, since bob is killed before he can finish the call.
        const qsizetype aliceBefore = alice->records(bob->userId).size();
        connectCall(*alice, *bob, true);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        // The process gets no chance to hang up, so alice has to find out from her links.
        bob->kill();
        // Given longer than the usual wait, because the end comes only after the links have failed
        // or their grace has run out.
        QVERIFY2(alice->reportWhen(idleAndClosed, testtime::ms(90000)), "see the clients' lines below");
        qInfo("the call ended %.1f s after the peer was killed", double(clock.elapsed()) / 1000);
        const QList<CallRecord> records = newRecords(*alice, *bob, aliceBefore, 1);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].reason, QStringLiteral("dropped"));
        // The next test needs bob again. He comes back on the same profile, with his earlier
        // records.
        QVERIFY2(bob->start(m_env, testtime::ms(60000)), "see the clients' lines below");
    }

    // ICE limited to the relay's candidates on both sides: the call goes through a TURN
    // relay on loopback, started here and stopped by its process id.
    void aRelayOnlyCallGoesThroughTheRelay()
    {
        if (TurnRelay::program().isEmpty())
            QSKIP("coturn is not installed");
        TurnRelay relay;
        QVERIFY(relay.start(waitMs()));
        const QString port = relay.port;

        QProcessEnvironment relayed = m_env;
        relayed.insert(QStringLiteral("KAVREL_ICE_RELAY_ONLY"), QStringLiteral("true"));
        relayed.insert(QStringLiteral("KAVREL_TURN_URL"), relay.url());
        relayed.insert(QStringLiteral("KAVREL_TURN_USER"), QString::fromLatin1(TurnRelay::user));
        relayed.insert(QStringLiteral("KAVREL_TURN_CREDENTIAL"), QString::fromLatin1(TurnRelay::credential));
        // Points STUN at the relay's own port as well, so both kinds of server are on loopback.
        relayed.insert(QStringLiteral("KAVREL_STUN_URL"), QStringLiteral("stun:127.0.0.1:") + port);
        // A process gets its environment when it starts, so both clients have to be relaunched for
        // these settings. They keep them afterwards, which is why a test that needs direct links
        // has to run before this one or relaunch them.
        for (Client *c : {alice.get(), bob.get()}) {
            c->quit(10000);
            QVERIFY(c->launch(relayed));
        }
        for (Client *c : {alice.get(), bob.get()})
            QVERIFY2(c->waitReady(testtime::ms(60000)), "see the clients' lines below");

        const qsizetype aliceBefore = alice->records(bob->userId).size();
        const qsizetype bobBefore = bob->records(alice->userId).size();
        connectCall(*alice, *bob, true);
        // Tests for failure instead of returning, so that a call which did not connect still
        // reaches relay.stop() below.
        if (!QTest::currentTestFailed()) {
            for (Client *c : {alice.get(), bob.get()}) {
                // The starting counts are taken for each client in turn, and the lambda keeps its
                // own copy of them.
                const Report at = c->report();
                QVERIFY2(c->reportWhen(
                             [at](const Report &r) {
                                 return count(r, "audio") >= count(at, "audio") + 25
                                        && count(r, "video") >= count(at, "video") + 10;
                             },
                             waitMs()),
                         "see the clients' lines below");
            }
            // Read only once media has flowed on both sides, by when the relay has had to grant
            // the permissions. Two is the minimum, one for each side; further links may add more.
            const QByteArray &log = relay.readLog();
            // Each side let the other's relayed address in.
            if (log.count("CREATE_PERMISSION processed, success") < 2)
                qWarning("%s", log.right(4000).constData());
            QVERIFY(log.count("CREATE_PERMISSION processed, success") >= 2);
            // Keeps the call up long enough for hangUpAndCheck, which wants a duration of at least
            // one second.
            pause(1200);
            hangUpAndCheck(*alice, *bob, QStringLiteral("hang_up"), aliceBefore, bobBefore);
        }
        QVERIFY(relay.stop());
    }
};

// The test process shows no windows of its own, so it needs no GUI application; the clients choose
// their platform from their environment.
QTEST_GUILESS_MAIN(TestTwoClients)
#include "tst_twoclients.moc"
