// The call engine, the signal dispatcher and the coordinator, with alice's engine
// against the local service in-process, bob (and carol) as scripted peers on raw push
// clients, and a scripted media engine. Timers are shrunk where a test needs them.

#include "CallTestSupport.h"
#include "core/Config.h"
#include "EngineFixture.h"
#include "TestTimes.h"

#include "calls/CallSignals.h"
#include "calls/EngineCallMedia.h"
#include "calls/VideoCaller.h"
#include "messaging/model/MessageEnums.h"
#include "calls/VymCall.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QTest>

using namespace enginetest;

namespace {

// Erin has no push client here: she is only called, and the service itself turns that call down.
const QString kErin = QStringLiteral("5");

CallPeer peerOf(const QString &userId, const QString &name)
{
    return {userId, QString(), name, QString()};
}

// A call signal is JSON inside JSON: the message's "data" is a text that holds the payload. A
// missing or unreadable text gives an empty object, so later lookups read as empty strings.
QJsonObject payloadOf(const QJsonObject &message)
{
    return QJsonDocument::fromJson(message.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// Three levels have to match: the frame's flag "chat", the message's type "call" and the action
// inside the payload text. For a "calling" from alice the outer action is just "call"; the word
// "calling" is found only in the payload. The payload is parsed last, so ordinary chat messages
// are ruled out before that.
bool isCallFrame(const QJsonObject &frame, const QString &action)
{
    const QJsonObject d = frame.value(QStringLiteral("data")).toObject();
    return frame.value(QStringLiteral("flag")).toString() == QLatin1String("chat")
           && d.value(QStringLiteral("type")).toString() == QLatin1String("call")
           && payloadOf(d).value(QStringLiteral("action")).toString() == action;
}

// Messages stored before the current test began (a catch-up may store one of them again).
QSet<QString> g_earlier;

// Takes a snapshot of the stored uuids. init() calls it for each test, and a test may call it
// again halfway, so that storedRecords then returns only what the second half wrote.
void forgetEarlierRecords()
{
    g_earlier.clear();
    for (const QVariantMap &r : rows(QStringLiteral("SELECT uuid FROM message_list")))
        g_earlier.insert(r.value(QStringLiteral("uuid")).toString());
}

// The call records of a chat at alice stored in this test, oldest first.
DbRows storedRecords(const QString &peerId)
{
    // Ordered by id, so first() is the oldest. The earlier records are filtered here by uuid and
    // not by row id, because a record stored a second time gets past a limit on the id but keeps
    // its uuid.
    DbRows out;
    for (const QVariantMap &r :
         rows(QStringLiteral("SELECT * FROM message_list WHERE msg_type IN ('voice_call','video_call') "
                             "AND user_id=? ORDER BY id"),
              {peerId}))
        if (!g_earlier.contains(r.value(QStringLiteral("uuid")).toString()))
            out << r;
    return out;
}

// The "type" inside the content is the reason the call ended, such as "hang_up" or "refuse". It is
// not the msg_type column, which tells a voice call from a video call.
QString reasonOf(const QVariantMap &row)
{
    return QJsonDocument::fromJson(row.value(QStringLiteral("content")).toString().toUtf8())
        .object()
        .value(QStringLiteral("type"))
        .toString();
}

// Tests compare the whole list with a list of one, which checks the reason and the number of
// records together: a call that wrote both "cancel" and "timeout" would not match.
QStringList reasons(const QString &peerId)
{
    QStringList out;
    for (const QVariantMap &r : storedRecords(peerId))
        out << reasonOf(r);
    return out;
}

} // namespace

// The service, alice's session and the VymCall singleton live for the whole run, while init()
// renews the presenter, the media and the timings. A test can therefore change timings or script
// failures without undoing it, but any other global it alters it has to restore itself.
class TestCallEngine : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;
    std::unique_ptr<ServiceClient> carolRest;
    ServiceSession carol;
    std::unique_ptr<PushClient> carolPush;
    // Owned here, while VideoCaller gets a plain pointer. cleanup() takes that pointer back before
    // init() replaces the object.
    std::unique_ptr<FakePresenter> presenter;
    // Borrowed: the engine owns the media once setMedia has taken it. A test that installs another
    // media engine must not use this pointer afterwards; the next init() sets it again.
    FakeCallMedia *media = nullptr;
    VymCall *engine = nullptr;

    // A call signal from a scripted peer's push client to alice.
    QString signal(PushClient &from, const QJsonObject &payload, QString uuid = newUuid())
    {
        // The outer type and action are both "call"; what the signal means is in the payload, sent
        // as compact JSON text. The uuid is returned because handled() waits for it, and because
        // for a "calling" it is also the call's token.
        from.send(QStringLiteral("chat"),
                  QJsonObject{{QStringLiteral("uuid"), uuid},
                              {QStringLiteral("user_id"), kAlice},
                              {QStringLiteral("data"),
                               QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))},
                              {QStringLiteral("type"), QStringLiteral("call")},
                              {QStringLiteral("action"), QStringLiteral("call")}});
        return uuid;
    }

    // Waits until alice acknowledged the message and what it started has gone out.
    bool handled(const QString &uuid)
    {
        // Needed before a check that nothing happened. The "received" frame shows that alice took
        // the message, the short wait lets her reaction leave, and the two syncs let it reach the
        // scripted peers. Without these steps a count of zero could just mean that the reply was
        // still on its way.
        if (!QTest::qWaitFor([&] { return e.framesFrom(kAlice, QStringLiteral("received"), uuid) > 0; }, testtime::ms(10000)))
            return false;
        QTest::qWait(50);
        return e.bobPush->sync() && carolPush->sync();
    }

    // Frames each scripted peer had when the test began, and how far the waits have read.
    QHash<PushClient *, qsizetype> base;
    QHash<PushClient *, qsizetype> cursor;

    void startReading(PushClient &at)
    {
        // base stays put for the whole test and serves countSignals; cursor moves on with the
        // waits. A push client opened inside a test needs this call as well, or frames it already
        // holds count as belonging to the test.
        base[&at] = at.frames.size();
        cursor[&at] = at.frames.size();
    }

    // The next frame after the last one found that matches; waits for it.
    QJsonObject next(PushClient &at, const std::function<bool(const QJsonObject &)> &match,
                     int timeoutMs = testtime::ms(10000))
    {
        // Stays empty when the time runs out, and its fields then read as empty strings, which is
        // what the helpers compare against.
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                // Each poll starts again at the cursor, which moves only on a match and then to
                // just behind it. Frames passed over on the way are lost to later waits: with
                // "answer" at 4 and "offer" at 5, waiting for the offer sets the cursor to 6, and
                // a wait for that answer afterwards times out. Waits therefore have to follow the
                // order of sending.
                for (qsizetype i = cursor.value(&at); i < at.frames.size(); ++i) {
                    if (match(at.frames[i])) {
                        found = at.frames[i];
                        cursor[&at] = i + 1;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // The next call signal of that action a scripted peer receives; its message with the
    // payload under "payload".
    QJsonObject waitSignal(PushClient &at, const QString &action, int timeoutMs = testtime::ms(10000))
    {
        // Shares the cursor with waitRecord. The parsed payload is attached to the message so that
        // callers reach both the uuid outside and the fields inside through one object.
        QJsonObject message = next(
                                  at, [&](const QJsonObject &f) { return isCallFrame(f, action); }, timeoutMs)
                                  .value(QStringLiteral("data"))
                                  .toObject();
        message.insert(QStringLiteral("payload"), payloadOf(message));
        return message;
    }

    // The call signals of that action a scripted peer received in this test.
    int countSignals(PushClient &at, const QString &action)
    {
        // Counts from base, so signals already consumed by a wait are included. It looks only at
        // frames that have arrived and does not wait; to prove that a signal was not sent, call
        // handled() or sync() first.
        int n = 0;
        for (qsizetype i = base.value(&at); i < at.frames.size(); ++i)
            if (isCallFrame(at.frames[i], action))
                ++n;
        return n;
    }

    // A call record that reached a scripted peer as a chat message; its "type".
    QString waitRecord(PushClient &at, const QString &reason)
    {
        // Looks for the message that carries the record, not for a call signal. Because the cursor
        // is shared, a test that wants both waits for the "cancel" signal first and for its record
        // second, the order in which alice sends them.
        const QJsonObject f = next(at, [&](const QJsonObject &frame) {
            const QJsonObject d = frame.value(QStringLiteral("data")).toObject();
            const QString type = d.value(QStringLiteral("type")).toString();
            return (type == QLatin1String("voice_call") || type == QLatin1String("video_call"))
                   && QJsonDocument::fromJson(d.value(QStringLiteral("data")).toString().toUtf8())
                              .object()
                              .value(QStringLiteral("type"))
                              .toString()
                          == reason;
        });
        return f.value(QStringLiteral("data")).toObject().value(QStringLiteral("type")).toString();
    }

    // The two types differ: type is the role in the exchange, sdpType the kind of description. An
    // invite carries an "offer" and an answer carries an "answer"; any other pair is malformed,
    // which one test uses on purpose.
    QJsonObject offerPayload(const QString &type, const QString &sdpType,
                             const QString &marker = QStringLiteral("peer"))
    {
        return {{QStringLiteral("action"), QStringLiteral("offer")},
                {QStringLiteral("type"), type},
                {QStringLiteral("offer"),
                 QJsonObject{{QStringLiteral("sdp"), FakeCallMedia::sdp(marker)}, {QStringLiteral("type"), sdpType}}},
                {QStringLiteral("client_md5"), QString()}};
    }

    // The type is named from the sender's side. bob's "local" candidate belongs to his sending
    // link and so to alice's receiving one, number 1; his "peer" candidate belongs to alice's
    // sending link, number 0.
    QJsonObject candidatePayload(const QString &type, int index = 0)
    {
        return {{QStringLiteral("type"), type},
                {QStringLiteral("action"), QStringLiteral("candidate")},
                {QStringLiteral("candidate"),
                 QJsonObject{{QStringLiteral("candidate"),
                              QStringLiteral("candidate:2 1 udp 2130706431 127.0.0.1 6000 typ host")},
                             {QStringLiteral("sdpMid"), QStringLiteral("0")},
                             {QStringLiteral("sdpMLineIndex"), index}}},
                {QStringLiteral("client_md5"), QString()}};
    }

    // alice calls bob (a voice call): the "calling" reaches bob; its token.
    QString aliceCallsBob()
    {
        // The uuid of the "calling" message is the call's token, which bob's devices have to quote
        // when they ask. If no "calling" arrives, the token is empty.
        VideoCaller::show(peerOf(kBob, QStringLiteral("bob")), true, false);
        const QJsonObject calling = waitSignal(*e.bobPush, QStringLiteral("calling"));
        return calling.value(QStringLiteral("uuid")).toString();
    }

    // bob's device asks about the call and is answered: the call waits.
    bool bobAsks(const QString &token)
    {
        // Alice's reply has to repeat the token, and her status has to have moved from calling to
        // waiting. It also works for a second device that asks while the call is already waiting.
        signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("ask")},
                            {QStringLiteral("token"), token},
                            {QStringLiteral("type"), QStringLiteral("audio")},
                            {QStringLiteral("client_md5"), QString()}});
        const QJsonObject answer = waitSignal(*e.bobPush, QStringLiteral("answer"));
        return answer.value(QStringLiteral("payload")).toObject().value(QStringLiteral("token")).toString() == token
               && engine->callStatus() == CallStatus::waiting;
    }

    // bob accepts: alice connects and sends her invite.
    bool bobAccepts()
    {
        // The invite shows that alice took the reply and built her sending connection, as the
        // offer inside it comes from that connection. Steps that feed her a description or a
        // candidate for link 0 have to come after this one.
        signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("reply")}, {QStringLiteral("accept"), true}});
        const QJsonObject invite = waitSignal(*e.bobPush, QStringLiteral("offer"));
        return invite.value(QStringLiteral("payload")).toObject().value(QStringLiteral("type")).toString()
               == QLatin1String("invite");
    }

    // bob answers alice's invite and sends his own, which alice answers.
    bool bobCompletesOffers()
    {
        // Each direction has its own connection and its own exchange. bob's answer completes
        // alice's sending link, his invite opens her receiving link, and her answer to it shows
        // that both have been handled.
        signal(*e.bobPush, offerPayload(QStringLiteral("answer"), QStringLiteral("answer")));
        signal(*e.bobPush, offerPayload(QStringLiteral("invite"), QStringLiteral("offer")));
        const QJsonObject answer = waitSignal(*e.bobPush, QStringLiteral("offer"));
        return answer.value(QStringLiteral("payload")).toObject().value(QStringLiteral("type")).toString()
               == QLatin1String("answer");
    }

    // Walks through the steps in order and stops at the first that fails. The links come last,
    // since the call counts as connected only when both are up. The status is read straight after
    // the two signals, with no wait, so the engine has to handle them directly. Needs the scripted
    // media from init().
    bool connectedCall()
    {
        const QString token = aliceCallsBob();
        if (token.isEmpty() || !bobAsks(token) || !bobAccepts() || !bobCompletesOffers())
            return false;
        media->connectLink(CallMedia::Sending);
        media->connectLink(CallMedia::Receiving);
        return engine->callStatus() == CallStatus::connected;
    }

    // bob calls alice; alice asks back with bob's token.
    QString bobCallsAlice(const QString &type = QStringLiteral("audio"))
    {
        // Here the token is the uuid of bob's "calling", and alice's "ask" has to quote it. An
        // empty result means that she did not ask, or asked with something else.
        const QString token = signal(*e.bobPush, {{QStringLiteral("type"), type},
                                                  {QStringLiteral("action"), QStringLiteral("calling")}});
        const QJsonObject ask = waitSignal(*e.bobPush, QStringLiteral("ask"));
        if (ask.value(QStringLiteral("payload")).toObject().value(QStringLiteral("token")).toString() != token)
            return {};
        return token;
    }

    // The answer to alice's ask is what makes the card ring, so the wait is for the presenter and
    // not for a signal. It returns false when no card appears in time.
    bool bobAnswers(const QString &token, PushClient *from = nullptr)
    {
        signal(from ? *from : *e.bobPush, {{QStringLiteral("action"), QStringLiteral("answer")},
                                           {QStringLiteral("token"), token},
                                           {QStringLiteral("type"), QStringLiteral("audio")},
                                           {QStringLiteral("client_md5"), QString()}});
        return QTest::qWaitFor([&] { return presenter->cardShown; }, testtime::ms(10000));
    }

    // Goes out from the service itself, so a test can set fields that signal() does not write,
    // such as group_id, send_user_id or the action "cancel_call".
    void pushToAlice(const QJsonObject &data)
    {
        e.f.service.pushFrame(kAlice, {{QStringLiteral("flag"), QStringLiteral("chat")},
                                       {QStringLiteral("data"), data},
                                       {QStringLiteral("time"), QStringLiteral("2024-01-01 00:00:00")}});
    }

private slots:
    // The order counts: alice signs in against a running service, and the call code is installed
    // on a started engine. carol gets her own login and push client here, next to bob's from the
    // fixture.
    void initTestCase()
    {
        QVERIFY(e.startService());
        QVERIFY(e.signInAlice());
        QVERIFY(e.startEngine());
        QVERIFY(e.connectBob());
        carolRest = std::make_unique<ServiceClient>(e.f);
        carol = carolRest->login(QStringLiteral("carol"), QStringLiteral("demo1234"));
        QVERIFY(carol.isValid());
        carolPush = std::make_unique<PushClient>(e.f, carol);
        QVERIFY(carolPush->open() && carolPush->subscribe());
        Calls::install();
        engine = VymCall::getInstance();
        Global::instance()->setForeground(true);
    }

    // Both singletons are reset before the new presenter and media go in, so nothing left over
    // from the last test reaches the new objects. The records and the read positions are taken at
    // the end, when whatever the reset caused is already counted as old.
    void init()
    {
        VymCall::resetForTest();
        VideoCaller::resetForTest();
        presenter = std::make_unique<FakePresenter>();
        VideoCaller::setPresenter(presenter.get());
        auto m = std::make_unique<FakeCallMedia>();
        media = m.get();
        engine->setMedia(std::move(m));
        // Starts from the default timings, so a ringMs or connectMs shortened by an earlier test
        // does not carry over.
        VymCall::Timings t;
        t.failReportMs = 50;
        // The length of one counted second of a call: at 20 ms, a test that waits for two seconds
        // of talk takes about 40 ms.
        t.tickMs = 20;
        t.iceGraceMs = 50;
        VymCall::setTimings(t);
        Global::instance()->setForeground(true);
        forgetEarlierRecords();
        startReading(*e.bobPush);
        startReading(*carolPush);
    }

    // The engine closes while the presenter is still in place, as ending a call may report to it.
    // Only then is the pointer taken away, because init() destroys the presenter.
    void cleanup()
    {
        dbtest::run(engine->close());
        VideoCaller::close();
        VideoCaller::setPresenter(nullptr);
        // Records written without waiting land before the next test empties the table.
        QTest::qWait(50);
    }

    // -- placing a call

    void refusingReplyEndsTheCallWithOneRecord()
    {
        // The whole path of a refused call at the caller: calling, waiting once bob's device has
        // asked, then idle with a toast and one record. The record is alice's own outgoing
        // message, hence "send" and already read; when she is the one called, it is stored unread.
        const QString token = aliceCallsBob();
        QVERIFY(!token.isEmpty());
        QVERIFY(VideoCaller::isMyToken(token));
        QCOMPARE(engine->callStatus(), CallStatus::calling);
        QCOMPARE(presenter->pagesOpened, 1);
        QVERIFY(bobAsks(token));
        signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("reply")}, {QStringLiteral("accept"), false}});
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QVERIFY(presenter->toasts.contains(QStringLiteral("Call rejected")));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("refuse")});
        QCOMPARE(storedRecords(kBob).first().value(QStringLiteral("status")).toInt(), int(MessageStatus::read));
        QCOMPARE(storedRecords(kBob).first().value(QStringLiteral("action")).toString(), QStringLiteral("send"));
        QVERIFY(!VideoCaller::callToken());
    }

    // The caller's media does not open: nothing reaches bob, and the call stays on
    // "Calling" until the user cancels it, which tells bob.
    void mediaThatCannotOpenWaitsForTheUsersCancel()
    {
        // Has to be set before show(), which opens the media first and sends the "calling" only if
        // that worked.
        media->openSucceeds = false;
        const int callFramesBefore = int(e.chatFramesFrom(kAlice).size());
        VideoCaller::show(peerOf(kBob, QStringLiteral("bob")), true, false);
        QTRY_VERIFY(presenter->toasts.contains(QStringLiteral("Unauthorized camera and microphone permissions")));
        QCOMPARE(engine->callStatus(), CallStatus::calling);
        QCOMPARE(presenter->pagesOpened, 1);
        // The engine is still calling, yet the coordinator has no current peer: the two keep
        // separate states, and this is a case where they differ.
        QVERIFY(VideoCaller::currentPeer().isEmpty());
        // After the sync, whatever alice had sent would have arrived, so the unchanged frame
        // count, the missing "calling" and the empty records do show that nothing went out.
        QVERIFY(e.bobPush->sync());
        QCOMPARE(int(e.chatFramesFrom(kAlice).size()), callFramesBefore);
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("calling")), 0);
        QVERIFY(storedRecords(kBob).isEmpty());
        // Still on a call meanwhile.
        VideoCaller::show(peerOf(kCarol, QStringLiteral("carol")), true, false);
        QVERIFY(presenter->dialogs.contains(QStringLiteral("You are currently on a call")));

        engine->cancelFromPage();
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QCOMPARE(waitSignal(*e.bobPush, QStringLiteral("cancel")).value(QStringLiteral("payload")).toObject()
                     .value(QStringLiteral("type")).toString(),
                 QStringLiteral("cancel"));
        QCOMPARE(waitRecord(*e.bobPush, QStringLiteral("cancel")), QStringLiteral("voice_call"));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("cancel")});
        // With no call, ending one does nothing.
        const int toasts = int(presenter->toasts.size());
        dbtest::run(engine->hangUp(QStringLiteral("busy")));
        QCOMPARE(int(presenter->toasts.size()), toasts);
        // With no call there is no token, and an empty text must not pass for it. Otherwise an
        // "ask" without a token would be taken as valid.
        QVERIFY(!VideoCaller::isMyToken(QString()));
        QVERIFY(!VideoCaller::isMyToken(QStringLiteral("anything")));
    }

    // The token decides whether an "ask" is answered. Both wrong values are sent while the call is
    // in its calling state, and handled() makes the zero count below it meaningful.
    void askTokenChecks()
    {
        const QString token = aliceCallsBob();
        // No token, or another one: no answer, still calling.
        for (const QString &wrong : {QString(), QStringLiteral("not-the-token")}) {
            const QString uuid = signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("ask")},
                                                     {QStringLiteral("token"), wrong},
                                                     {QStringLiteral("type"), QStringLiteral("audio")}});
            QVERIFY(handled(uuid));
        }
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("answer")), 0);
        QCOMPARE(engine->callStatus(), CallStatus::calling);
        // Two devices that ask with the token are both answered.
        QVERIFY(bobAsks(token));
        // The second ask meets a call that is already waiting. It still gets an answer, so each of
        // bob's devices can ring.
        QVERIFY(bobAsks(token));
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("answer")), 2);
    }

    // The type inside the "cancel" selects the outcome: "busy" gives its own toast and the record
    // "busy", not "cancel".
    void aCalleeDeviceThatIsBusyEndsTheCall()
    {
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        signal(*e.bobPush, {{QStringLiteral("type"), QStringLiteral("busy")},
                            {QStringLiteral("action"), QStringLiteral("cancel")}});
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QVERIFY(presenter->toasts.contains(QStringLiteral("The other party's busy line")));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("busy")});
    }

    // When nobody picks up, bob gets two different words: the signal says "cancel", which ends the
    // ring on his device, while the record in the chat says "timeout". The signal is sent first,
    // and the waits follow that order.
    void ringOutTellsThePeer()
    {
        auto t = VymCall::timings();
        // Long enough for bob's ask to land first on a loaded machine, short enough to keep the test quick.
        t.ringMs = testtime::ms(2000);
        VymCall::setTimings(t);
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QCOMPARE(waitSignal(*e.bobPush, QStringLiteral("cancel"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("type"))
                     .toString(),
                 QStringLiteral("cancel"));
        QCOMPARE(waitRecord(*e.bobPush, QStringLiteral("timeout")), QStringLiteral("voice_call"));
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("timeout")});
    }

    // No scripted peer takes part, as the refusal comes from the service. The user cancels nothing
    // here, yet the record reads "cancel" and the token is gone, so a new call can be placed.
    void aCallToANonFriendFailsAndIsCancelled()
    {
        VideoCaller::show(peerOf(kErin, QStringLiteral("erin")), true, false);
        // The service answers "fail" to the "calling": the call ends as cancelled.
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QTRY_COMPARE(reasons(kErin), QStringList{QStringLiteral("cancel")});
        QVERIFY(!VideoCaller::callToken());
    }

    // -- connecting

    // alice's engine with the media library's (test sources, loopback) against bob's
    // media engine driven by the signals that reach him through the service.
    void aCallWithRealMediaConnectsAndCarriesSound()
    {
        EngineCallMedia::Options loopback;
        loopback.testSources = true;
        loopback.localAddresses = {QStringLiteral("127.0.0.1")};
        auto own = std::make_unique<EngineCallMedia>(loopback);
        EngineCallMedia *aliceMedia = own.get();
        // The engine now owns the real media and the scripted one is replaced, so this test reads
        // aliceMedia and leaves media alone until the next init().
        engine->setMedia(std::move(own));
        EngineCallMedia bob(loopback);
        CallMedia::IceState bobLinks[2] = {CallMedia::IceNew, CallMedia::IceNew};
        connect(&bob, &CallMedia::iceStateChanged, &bob,
                [&](CallMedia::Link link, CallMedia::IceState state) { bobLinks[link] = state; });
        connect(&bob, &CallMedia::iceCandidate, &bob, [&](CallMedia::Link link, IceCandidate c) {
            signal(*e.bobPush, {{QStringLiteral("type"), link == CallMedia::Sending ? "local" : "peer"},
                                {QStringLiteral("action"), QStringLiteral("candidate")},
                                {QStringLiteral("candidate"),
                                 QJsonObject{{QStringLiteral("candidate"), c.candidate},
                                             {QStringLiteral("sdpMid"), c.sdpMid},
                                             {QStringLiteral("sdpMLineIndex"), c.sdpMLineIndex}}},
                                {QStringLiteral("client_md5"), QString()}});
        });
        QVERIFY(QCoro::waitFor(bob.openLocalStream({false, 0, 0})));
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("reply")}, {QStringLiteral("accept"), true}});

        // bob answers alice's invite on his receiving link and offers his sending one.
        auto sendDescription = [&](const SessionDescription &d, const QString &type) {
            signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("offer")},
                                {QStringLiteral("type"), type},
                                {QStringLiteral("offer"), QJsonObject{{QStringLiteral("sdp"), d.sdp},
                                                                      {QStringLiteral("type"), d.type}}},
                                {QStringLiteral("client_md5"), QString()}});
        };
        // The pump has its own position, since it must treat offers and candidates in the order
        // they come, whereas a wait for one action would pass over the other. The cursor stays
        // behind, and the later wait for "hang_up" searches on from there.
        qsizetype read = cursor.value(e.bobPush.get());
        auto pump = [&] {
            for (; read < e.bobPush->frames.size(); ++read) {
                const QJsonObject &frame = e.bobPush->frames[read];
                if (!isCallFrame(frame, QStringLiteral("offer")) && !isCallFrame(frame, QStringLiteral("candidate")))
                    continue;
                // Copied out before anything is awaited: QCoro::waitFor may run an event loop in
                // which new frames arrive and the list moves its elements, so the reference to the
                // frame must not be used after that.
                const QJsonObject p = payloadOf(frame.value(QStringLiteral("data")).toObject());
                const QString type = p.value(QStringLiteral("type")).toString();
                if (p.value(QStringLiteral("action")).toString() == QLatin1String("candidate")) {
                    const QJsonObject c = p.value(QStringLiteral("candidate")).toObject();
                    // alice's sending link talks to bob's receiving one.
                    (void)bob.addIceCandidate(type == QLatin1String("local") ? CallMedia::Receiving : CallMedia::Sending,
                                              {c.value(QStringLiteral("candidate")).toString(),
                                               c.value(QStringLiteral("sdpMid")).toString(),
                                               c.value(QStringLiteral("sdpMLineIndex")).toInt()});
                    continue;
                }
                const QJsonObject o = p.value(QStringLiteral("offer")).toObject();
                const SessionDescription d{o.value(QStringLiteral("sdp")).toString(),
                                           o.value(QStringLiteral("type")).toString()};
                if (type == QLatin1String("invite")) {
                    // The connection has to exist before the remote description is set, and that
                    // description before an answer can be made from it. bob's own invite follows
                    // in the same step, with his tracks added before the offer so that the offer
                    // announces his sound.
                    bob.createConnection(CallMedia::Receiving, {});
                    QCoro::waitFor(bob.setRemoteDescription(CallMedia::Receiving, d));
                    const SessionDescription answer = QCoro::waitFor(bob.createAnswer(CallMedia::Receiving, false));
                    QCoro::waitFor(bob.setLocalDescription(CallMedia::Receiving, answer));
                    sendDescription(answer, QStringLiteral("answer"));
                    bob.createConnection(CallMedia::Sending, {});
                    bob.addLocalTracks(CallMedia::Sending);
                    const SessionDescription invite = QCoro::waitFor(bob.createOffer(CallMedia::Sending, false));
                    QCoro::waitFor(bob.setLocalDescription(CallMedia::Sending, invite));
                    sendDescription(invite, QStringLiteral("invite"));
                } else {
                    QCoro::waitFor(bob.setRemoteDescription(CallMedia::Sending, d));
                }
            }
        };
        // ICE may go on from connected to completed, so both count as a link that is up.
        const auto up = [](CallMedia::IceState s) {
            return s == CallMedia::IceConnected || s == CallMedia::IceCompleted;
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                pump();
                return engine->callStatus() == CallStatus::connected && up(bobLinks[0]) && up(bobLinks[1]);
            },
            testtime::ms(30000)));
        // More than 25 buffers on each side show sound that keeps flowing in both directions, not
        // a single buffer at the start. The pump keeps running because candidates may still come
        // after the call is connected.
        QVERIFY(QTest::qWaitFor(
            [&] {
                pump();
                return aliceMedia->received().audioBuffers > 25 && bob.received().audioBuffers > 25;
            },
            testtime::ms(20000)));
        QVERIFY(engine->remoteStreamReady());
        engine->hangUpFromPage();
        QVERIFY(!waitSignal(*e.bobPush, QStringLiteral("hang_up")).isEmpty());
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        // Ending the call must let go of both the connection and the microphone.
        QVERIFY(!aliceMedia->hasConnection(CallMedia::Sending) && !aliceMedia->hasAudioTrack());
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("hang_up")});
        bob.closeConnections();
        bob.closeLocalStream();
    }

    // Each connection is created once, and the two remote descriptions are bob's answer and bob's
    // invite.
    void aWholeCallEndsWithItsDuration()
    {
        QVERIFY(connectedCall());
        QCOMPARE(media->count(QStringLiteral("create:0")), 1);
        QCOMPARE(media->count(QStringLiteral("create:1")), 1);
        QCOMPARE(media->remoteDescriptions.size(), 2);
        QTRY_VERIFY(engine->seconds() >= 2);
        // No event loop runs between reading the counter and hanging up, so no tick can fall in
        // between and the record has to carry exactly this number.
        const int seconds = engine->seconds();
        engine->hangUpFromPage();
        QVERIFY(!waitSignal(*e.bobPush, QStringLiteral("hang_up")).isEmpty());
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("hang_up")});
        const QJsonObject data = QJsonDocument::fromJson(
                                     storedRecords(kBob).first().value(QStringLiteral("content")).toString().toUtf8())
                                     .object();
        QCOMPARE(data.value(QStringLiteral("seconds")).toInt(), seconds);
        QVERIFY(presenter->toasts.contains(QStringLiteral("Call end")));
        QCOMPARE(engine->seconds(), 0);
    }

    // Both links report the loss, but the call may end only once, with one toast and one record.
    // The duration may have grown since it was read: with a grace of 50 ms and ticks of 20 ms,
    // about two more seconds can be counted before the call ends, hence the comparison with "at
    // least".
    void bothLinksDroppingEndTheCallOnce()
    {
        QVERIFY(connectedCall());
        QTRY_VERIFY(engine->seconds() >= 1);
        const int seconds = engine->seconds();
        media->dropLink(CallMedia::Sending);
        media->dropLink(CallMedia::Receiving);
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("dropped")});
        const QJsonObject data = QJsonDocument::fromJson(
                                     storedRecords(kBob).first().value(QStringLiteral("content")).toString().toUtf8())
                                     .object();
        QVERIFY(data.value(QStringLiteral("seconds")).toInt() >= seconds);
        QCOMPARE(presenter->toasts.count(QStringLiteral("Call end")), 1);
        // A link of the ended call that reports late changes nothing.
        media->connectLink(CallMedia::Sending);
        QCOMPARE(engine->callStatus(), CallStatus::idle);
    }

    // The engine keeps two states. While the connections are built, the caller's call status
    // remains waiting and its connect state is connecting, and that pair must survive the extra
    // replies. One "create:0" and one "offer" show that the second reply did not begin again.
    void anAcceptingReplyIsTakenOnce()
    {
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QVERIFY(bobAccepts());
        // A second accepting reply, and a late refusing one, change nothing.
        QVERIFY(handled(signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("reply")},
                                            {QStringLiteral("accept"), true}})));
        QVERIFY(handled(signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("reply")},
                                            {QStringLiteral("accept"), false}})));
        QCOMPARE(media->count(QStringLiteral("create:0")), 1);
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("offer")), 1);
        QCOMPARE(engine->callStatus(), CallStatus::waiting);
        QCOMPARE(engine->connectState(), ConnectState::connecting);
        QVERIFY(storedRecords(kBob).isEmpty());
    }

    // Checks the order in the media's log. indexOf gives -1 for an entry that is absent, so
    // closeAt is tested against zero, and an absent "create:0" fails the second comparison.
    void oldConnectionsCloseBeforeNewOnes()
    {
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QVERIFY(bobAccepts());
        const int closeAt = int(media->calls.indexOf(QStringLiteral("closeConnections")));
        const int createAt = int(media->calls.indexOf(QStringLiteral("create:0")));
        QVERIFY(closeAt >= 0 && closeAt < createAt);
    }

    // A second login as bob gives him a second device. Before the reply any of his devices may
    // ask; the accepting reply ties the call to the one that sent it, and signals from the other
    // are acknowledged but change nothing.
    void signalsFromAnotherDeviceAreDroppedAfterTheReply()
    {
        ServiceClient rest(e.f);
        const ServiceSession bob2 = rest.login(QStringLiteral("bob"), QStringLiteral("demo1234"));
        PushClient second(e.f, bob2);
        QVERIFY(second.open() && second.subscribe());
        startReading(second);
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QVERIFY(bobAccepts());
        // bob's other device cannot end, refuse or feed this call.
        QVERIFY(handled(signal(second, {{QStringLiteral("action"), QStringLiteral("hang_up")}})));
        QVERIFY(handled(signal(second, {{QStringLiteral("type"), QStringLiteral("cancel")},
                                        {QStringLiteral("action"), QStringLiteral("cancel")}})));
        QVERIFY(handled(signal(second, offerPayload(QStringLiteral("answer"), QStringLiteral("answer")))));
        QCOMPARE(engine->callStatus(), CallStatus::waiting);
        // The other device's answer was well formed, so it was dropped because of where it came
        // from, and not because of its content.
        QVERIFY(media->remoteDescriptions.isEmpty());
        // The device that replied still can.
        signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("hang_up")}});
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("hang_up")});
    }

    // The offers are exchanged and one link is up, so the call lacks only the second link.
    // connectMs is the limit for the whole connecting phase, and it still applies when half of it
    // has succeeded.
    void oneLinkAloneTimesOut()
    {
        auto t = VymCall::timings();
        // The offers go both ways within it, however slow the build; then it runs out.
        t.connectMs = testtime::ms(3000);
        VymCall::setTimings(t);
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QVERIFY(bobAccepts());
        QVERIFY(bobCompletesOffers());
        media->connectLink(CallMedia::Sending);
        // One link does not connect the call.
        QVERIFY(engine->connectState() != ConnectState::connected);
        // QTRY_COMPARE on its own waits five seconds, which a limit stretched for a slow machine
        // could exceed, so the wait is counted from connectMs.
        QTRY_COMPARE_WITH_TIMEOUT(engine->callStatus(), CallStatus::idle, t.connectMs + testtime::ms(5000));
        QVERIFY(presenter->toasts.contains(QStringLiteral("Connection timeout")));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("timeout")});
    }

    // The scripted failure hits when bob's answer is applied. The engine shows its failed state
    // for failReportMs, 50 ms here, and then ends the call by itself with the reason "failed".
    void aFailedAnswerIsReportedAndEnds()
    {
        media->failRemoteDescription = true;
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QVERIFY(bobAccepts());
        signal(*e.bobPush, offerPayload(QStringLiteral("answer"), QStringLiteral("answer")));
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QVERIFY(presenter->toasts.contains(QStringLiteral("Connect failed")));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("failed")});
    }

    void malformedDescriptionsAndCandidatesNeverReachTheMedia()
    {
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        QVERIFY(bobAccepts());
        // Three inputs, each wrong in one way: an answer whose description says it is an offer, a
        // text that does not begin as a session description, and a candidate with a media line
        // index of 99. They concern link 0, so the counts below look at that link.
        QJsonObject wrongType = offerPayload(QStringLiteral("answer"), QStringLiteral("offer"));
        QJsonObject notSdp = offerPayload(QStringLiteral("answer"), QStringLiteral("answer"));
        notSdp.insert(QStringLiteral("offer"), QJsonObject{{QStringLiteral("sdp"), QStringLiteral("a=x")},
                                                           {QStringLiteral("type"), QStringLiteral("answer")}});
        QJsonObject badIndex = candidatePayload(QStringLiteral("peer"), 99);
        for (const QJsonObject &p : {wrongType, notSdp, badIndex})
            QVERIFY(handled(signal(*e.bobPush, p)));
        QCOMPARE(media->count(QStringLiteral("remote:0")), 0);
        QCOMPARE(media->count(QStringLiteral("candidate:0")), 0);
        QCOMPARE(engine->connectState(), ConnectState::connecting);
        // A sound one is applied.
        QVERIFY(handled(signal(*e.bobPush, candidatePayload(QStringLiteral("peer")))));
        // Also shows that the zero count above was due to the bad index: a candidate of the same
        // type with index 0 does get through.
        QCOMPARE(media->count(QStringLiteral("candidate:0")), 1);
    }

    // The end of a call turns the camera off; the next video call opens with it on.
    void aSecondVideoCallHasItsCamera()
    {
        for (int call = 0; call < 2; ++call) {
            VideoCaller::show(peerOf(kBob, QStringLiteral("bob")), true, true);
            QVERIFY(!waitSignal(*e.bobPush, QStringLiteral("calling")).isEmpty());
            QCOMPARE(media->count(QStringLiteral("open")), call + 1);
            // The same media object serves both passes and keeps cameraOn between them. It starts
            // as true, so the first pass shows little; in the second the engine has to have turned
            // it on again after the first call ended.
            QVERIFY2(media->cameraOn, qPrintable(QStringLiteral("call %1").arg(call + 1)));
            engine->cancelFromPage();
            QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
            QVERIFY(!media->cameraOn);
        }
    }

    // A reply that lacks its answer, or carries it as a text, is no refusal: the call
    // still rings and takes the sound reply after it.
    void aReplyWithoutItsAnswerIsDropped()
    {
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        // QJsonValue::toBool gives false for a missing value and for the text "true" alike, so an
        // engine that read the field that way alone would take both replies for a refusal.
        const QJsonObject missing{{QStringLiteral("action"), QStringLiteral("reply")}};
        const QJsonObject asText{{QStringLiteral("action"), QStringLiteral("reply")},
                                 {QStringLiteral("accept"), QStringLiteral("true")}};
        for (const QJsonObject &p : {missing, asText})
            QVERIFY(handled(signal(*e.bobPush, p)));
        QCOMPARE(engine->callStatus(), CallStatus::waiting);
        QVERIFY(!presenter->toasts.contains(QStringLiteral("Call rejected")));
        QVERIFY(bobAccepts());
        QCOMPARE(engine->connectState(), ConnectState::connecting);
    }

    // Until both links are up, ending the call is a "cancel", and the record goes to bob as a
    // message. After that it is a "hang_up", and the row expects no record to be sent to him by
    // alice.
    void hangUpAtEveryState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("signalToPeer");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("recordToPeer");
        QTest::newRow("calling") << "calling"
                                 << "cancel"
                                 << "cancel" << true;
        QTest::newRow("waiting") << "waiting"
                                 << "cancel"
                                 << "cancel" << true;
        QTest::newRow("connecting") << "connecting"
                                    << "cancel"
                                    << "cancel" << true;
        QTest::newRow("fail") << "fail"
                              << "cancel"
                              << "cancel" << true;
        QTest::newRow("connected") << "connected"
                                   << "hang_up"
                                   << "hang_up" << false;
    }

    void hangUpAtEveryState()
    {
        QFETCH(QString, state);
        QFETCH(QString, signalToPeer);
        QFETCH(QString, reason);
        QFETCH(bool, recordToPeer);
        auto t = VymCall::timings();
        t.failReportMs = 60000; // the page's button comes first
        VymCall::setTimings(t);
        if (state == QLatin1String("connected")) {
            QVERIFY(connectedCall());
        } else {
            // Each state builds on the one before it: calling needs nothing more, waiting needs
            // the ask, connecting and fail need the accepted reply, and fail needs an answer that
            // the media rejects.
            const QString token = aliceCallsBob();
            if (state != QLatin1String("calling"))
                QVERIFY(bobAsks(token));
            if (state == QLatin1String("connecting") || state == QLatin1String("fail"))
                QVERIFY(bobAccepts());
            if (state == QLatin1String("fail")) {
                media->failRemoteDescription = true;
                signal(*e.bobPush, offerPayload(QStringLiteral("answer"), QStringLiteral("answer")));
                QTRY_COMPARE(engine->connectState(), ConnectState::fail);
            }
        }
        // The page chooses its button by this name, and the test does the same just below: hanging
        // up for a connected call, cancelling for the others.
        QCOMPARE(engine->statusName() == QLatin1String("connected"), state == QLatin1String("connected"));
        if (state == QLatin1String("connected"))
            engine->hangUpFromPage();
        else
            engine->cancelFromPage();
        QVERIFY(!waitSignal(*e.bobPush, signalToPeer).isEmpty());
        if (recordToPeer)
            QCOMPARE(waitRecord(*e.bobPush, reason), QStringLiteral("voice_call"));
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        // On a mismatch the message lists the stored reasons and the toasts, which tells a call
        // that ended by itself from one that wrote no record.
        QTRY_VERIFY2(reasons(kBob) == QStringList{reason},
                     qPrintable(reasons(kBob).join(QLatin1Char(',')) + QLatin1String(" / ")
                                + presenter->toasts.join(QLatin1Char(','))));
        QVERIFY(VideoCaller::currentPeer().isEmpty());
    }

    void listenersAndWindows()
    {
        QList<ConnectState> first, second;
        // The engine holds one listener. The second registration replaces the first, which is why
        // the first list stays empty.
        engine->listenStateChange([&first](ConnectState s) { first << s; });
        engine->listenStateChange([&second](ConnectState s) { second << s; });
        VideoCaller::show(peerOf(kBob, QStringLiteral("bob")), true, true);
        QVERIFY(!waitSignal(*e.bobPush, QStringLiteral("calling")).isEmpty());
        QVERIFY(first.isEmpty());
        QCOMPARE(second, QList<ConnectState>{ConnectState::open});
        // A video call's mini window opens at the right edge; a drag moves where it opens.
        QCOMPARE(VideoCaller::floatingTop(), 150.0);
        // The presenter's window is 950 wide and the mini window takes 125 from the right edge, so
        // it opens at 825.
        QCOMPARE(VideoCaller::floatingLeft(), 950.0 - 125.0);
        VideoCaller::setFloatingPosition(10, 20);
        VideoCaller::moveToHistory();
        QCOMPARE(presenter->miniOpened, 1);
        QCOMPARE(VideoCaller::floatingLeft(), 10.0);
        VideoCaller::openBigWindow();
        // One page came from show() and one from this call, which brings the call back from the
        // mini window.
        QCOMPARE(presenter->pagesOpened, 2);
        engine->cancelFromPage();
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        // The listener hears "closed", then nothing more.
        QCOMPARE(second.last(), ConnectState::closed);
        const auto heard = second.size();
        dbtest::run(engine->close());
        QCOMPARE(second.size(), heard);
        // With the engine idle the big window only closes the mini window.
        const int closed = presenter->miniClosed;
        VideoCaller::openBigWindow();
        QCOMPARE(presenter->pagesOpened, 2);
        QCOMPARE(presenter->miniClosed, closed + 1);
    }

    // -- receiving a call

    void refusingTheCardGivesOneRecordAndOneReply()
    {
        const QString token = bobCallsAlice();
        QVERIFY(!token.isEmpty());
        QVERIFY(VideoCaller::isAsking());
        QVERIFY(bobAnswers(token));
        QVERIFY(VideoCaller::isCalling());
        QVERIFY(!VideoCaller::callToken());
        QVERIFY(VideoCaller::isMyChat(kBob));
        VideoCaller::refuseRing();
        // A second refusal finds no ring any more. It must not send another reply or write another
        // record, as both counts below confirm.
        VideoCaller::refuseRing();
        const QJsonObject reply = waitSignal(*e.bobPush, QStringLiteral("reply"));
        QCOMPARE(reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("accept")), QJsonValue(false));
        const QString replyUuid = reply.value(QStringLiteral("uuid")).toString();
        QVERIFY(!QUuid::fromString(replyUuid).isNull());
        // The reply is a message of its own with its own valid uuid, and does not reuse the token
        // of the call.
        QVERIFY(replyUuid != token);
        QVERIFY(!presenter->cardShown);
        QVERIFY(!VideoCaller::isCalling());
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("refuse")});
        // alice was the one called, so the record is unread and can show up as a missed call in
        // the chat.
        QCOMPARE(storedRecords(kBob).first().value(QStringLiteral("status")).toInt(), int(MessageStatus::unread));
        QVERIFY(e.bobPush->sync());
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("reply")), 1);
        QCOMPARE(engine->callStatus(), CallStatus::idle);
    }

    // The callee's status goes to connecting at once, whereas a caller stays waiting while it
    // connects. The card is gone, but the chat with bob still counts as the one with a call, now
    // because of the engine and not the ring.
    void acceptingTheCardStartsTheCall()
    {
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        VideoCaller::acceptRing();
        QVERIFY(!presenter->cardShown);
        QVERIFY(!VideoCaller::isCalling());
        QVERIFY(VideoCaller::isMyChat(kBob));
        QCOMPARE(presenter->pagesOpened, 1);
        const QJsonObject reply = waitSignal(*e.bobPush, QStringLiteral("reply"));
        QCOMPARE(reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("accept")), QJsonValue(true));
        QCOMPARE(engine->callStatus(), CallStatus::connecting);
        QVERIFY(!engine->isSender());
    }

    // Accepting opens the media before the reply goes out. When that fails, bob gets a refusal and
    // not an acceptance that could lead nowhere, and the chat keeps the same record as a refused
    // card.
    void mediaThatCannotOpenOnTheCalleeRefuses()
    {
        media->openSucceeds = false;
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        VideoCaller::acceptRing();
        QCOMPARE(waitSignal(*e.bobPush, QStringLiteral("reply"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("accept")),
                 QJsonValue(false));
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QVERIFY(presenter->toasts.contains(QStringLiteral("Unauthorized camera and microphone permissions")));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("refuse")});
        QCOMPARE(storedRecords(kBob).first().value(QStringLiteral("status")).toInt(), int(MessageStatus::unread));
    }

    void candidatesBeforeTheirConnectionAreKeptForIt()
    {
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        VideoCaller::acceptRing();
        QVERIFY(!waitSignal(*e.bobPush, QStringLiteral("reply")).isEmpty());
        // bob's candidates come before his invite: there is no connection for them yet.
        QVERIFY(handled(signal(*e.bobPush, candidatePayload(QStringLiteral("local")))));
        QVERIFY(handled(signal(*e.bobPush, candidatePayload(QStringLiteral("peer"), 1))));
        QVERIFY(media->addedCandidates.isEmpty());
        QCOMPARE(engine->connectState(), ConnectState::open);
        // The invite builds both connections, sends alice's invite and answers bob's;
        // each kept candidate goes to its connection once that exists.
        signal(*e.bobPush, offerPayload(QStringLiteral("invite"), QStringLiteral("offer")));
        // Two signals leave for one invite: alice's own invite for link 0 and her answer to bob's
        // for link 1.
        QTRY_COMPARE(countSignals(*e.bobPush, QStringLiteral("offer")), 2);
        QCOMPARE(media->count(QStringLiteral("candidate:0")), 1);
        QCOMPARE(media->count(QStringLiteral("candidate:1")), 1);
        // The entry has to come directly after "create:0": the kept candidate is applied as soon
        // as the connection exists, before anything else is done with it. For link 1 it is enough
        // that it comes later than the creation, since bob's description is applied in between.
        QCOMPARE(media->calls.indexOf(QStringLiteral("candidate:0")), media->calls.indexOf(QStringLiteral("create:0")) + 1);
        QVERIFY(media->calls.indexOf(QStringLiteral("candidate:1")) > media->calls.indexOf(QStringLiteral("create:1")));
        QVERIFY(handled(signal(*e.bobPush, candidatePayload(QStringLiteral("local")))));
        // One kept candidate and one that arrived after the connection existed and went straight
        // in.
        QCOMPARE(media->count(QStringLiteral("candidate:1")), 2);
        QCOMPARE(media->count(QStringLiteral("create:0")), 1);
        // A second invite does not connect again.
        QVERIFY(handled(signal(*e.bobPush, offerPayload(QStringLiteral("invite"), QStringLiteral("offer")))));
        QCOMPARE(media->count(QStringLiteral("create:0")), 1);
        // Own candidates go to bob, typed by their connection.
        media->findCandidate(CallMedia::Receiving);
        QCOMPARE(waitSignal(*e.bobPush, QStringLiteral("candidate"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("type"))
                     .toString(),
                 QStringLiteral("peer"));
    }

    // The same media object is used for both calls. The first ends with a candidate still waiting
    // for its connection, and the second builds connections for both links, so a queue that was
    // not emptied would show up in addedCandidates.
    void candidatesKeptForACallDoNotReachTheNext()
    {
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        VideoCaller::acceptRing();
        QVERIFY(!waitSignal(*e.bobPush, QStringLiteral("reply")).isEmpty());
        QVERIFY(handled(signal(*e.bobPush, candidatePayload(QStringLiteral("local")))));
        dbtest::run(engine->hangUp());
        QVERIFY(connectedCall());
        QVERIFY(media->addedCandidates.isEmpty());
    }

    // A link that goes "disconnected" has a grace to come back; "failed" ends the call.
    void aLinkThatGoesDown_data()
    {
        QTest::addColumn<CallMedia::IceState>("down");
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<bool>("drops");
        QTest::newRow("disconnected, back within the grace") << CallMedia::IceDisconnected << true << false;
        QTest::newRow("disconnected past the grace") << CallMedia::IceDisconnected << false << true;
        QTest::newRow("failed") << CallMedia::IceFailed << false << true;
    }

    void aLinkThatGoesDown()
    {
        QFETCH(CallMedia::IceState, down);
        QFETCH(bool, comesBack);
        QFETCH(bool, drops);
        VymCall::Timings t = VymCall::timings();
        // "failed" must not wait for a grace at all.
        t.iceGraceMs = down == CallMedia::IceFailed ? 600000 : 100;
        VymCall::setTimings(t);
        QVERIFY(connectedCall());
        emit media->iceStateChanged(CallMedia::Receiving, down);
        if (comesBack)
            media->connectLink(CallMedia::Receiving);
        if (drops) {
            QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
            QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("dropped")});
            return;
        }
        // Well past the grace, the call goes on and counts its seconds.
        const int seconds = engine->seconds();
        // Four times the grace of 100 ms, and room for about twenty ticks of 20 ms, so both a late
        // end and a stopped counter would show.
        QTest::qWait(400);
        QCOMPARE(engine->callStatus(), CallStatus::connected);
        QVERIFY(engine->seconds() > seconds);
        QVERIFY(reasons(kBob).isEmpty());
    }

    // The same message is offered twice, once during the ring and once after it. The second one
    // counts, which shows that the ring held back the first and not the message or the chat.
    void noMessageBannerWhileTheCardRings()
    {
        int banners = 0;
        SystemAction::setInAppMessagePresenter([&banners](Conversation, Message, int) -> QCoro::Task<void> {
            ++banners;
            co_return;
        });
        const Conversation chat = Conversation::named({{QStringLiteral("user_id"), kCarol}});
        const Message text = Message::fromJson(QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}});
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        dbtest::run(SystemAction::showInAppMessage(chat, text));
        QCOMPARE(banners, 0);
        VideoCaller::refuseRing();
        dbtest::run(SystemAction::showInAppMessage(chat, text));
        // The presenter holds a reference to the local counter, so it has to be removed before
        // this function returns.
        SystemAction::setInAppMessagePresenter({});
        QCOMPARE(banners, 1);
    }

    // alice stores nothing and sends no reply, because the caller is the one who writes the
    // record: when she cancels a call of her own, hers reaches bob as a message.
    void theCallerGivingUpEndsTheRing()
    {
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        signal(*e.bobPush, {{QStringLiteral("type"), QStringLiteral("cancel")},
                            {QStringLiteral("action"), QStringLiteral("cancel")}});
        QTRY_VERIFY(!presenter->cardShown);
        QVERIFY(!VideoCaller::isCalling());
        QVERIFY(storedRecords(kBob).isEmpty());
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("reply")), 0);
    }

    void busyWhileOnACall()
    {
        const QString token = aliceCallsBob();
        QVERIFY(bobAsks(token));
        // carol's call is answered busy and noted in her chat.
        signal(*carolPush, {{QStringLiteral("type"), QStringLiteral("video")},
                            {QStringLiteral("action"), QStringLiteral("calling")}});
        QCOMPARE(waitSignal(*carolPush, QStringLiteral("cancel"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("type"))
                     .toString(),
                 QStringLiteral("busy"));
        QTRY_COMPARE(reasons(kCarol), QStringList{QStringLiteral("busy")});
        // The record takes its kind from carol's "calling", a video call, and not from the voice
        // call alice is on.
        QCOMPARE(storedRecords(kCarol).first().value(QStringLiteral("msg_type")).toString(), QStringLiteral("video_call"));
        QCOMPARE(storedRecords(kCarol).first().value(QStringLiteral("status")).toInt(), int(MessageStatus::unread));
        // A "calling" from the peer of the call itself is ignored.
        QVERIFY(handled(signal(*e.bobPush, {{QStringLiteral("type"), QStringLiteral("audio")},
                                            {QStringLiteral("action"), QStringLiteral("calling")}})));
        // No "cancel" and no "ask" for bob: a "busy" to the peer of the running call would end
        // that very call on his side.
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("cancel")), 0);
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("ask")), 0);
        QCOMPARE(engine->callStatus(), CallStatus::waiting);
    }

    // Differs from a running call, where the peer's own "calling" is ignored. In the ask window
    // there is no call yet, so a second one is answered busy even when it comes from the same
    // caller.
    void aSecondCallingInTheAskWindowIsBusy()
    {
        QVERIFY(!bobCallsAlice().isEmpty());
        signal(*e.bobPush, {{QStringLiteral("type"), QStringLiteral("audio")},
                            {QStringLiteral("action"), QStringLiteral("calling")}});
        QCOMPARE(waitSignal(*e.bobPush, QStringLiteral("cancel"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("type"))
                     .toString(),
                 QStringLiteral("busy"));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("busy")});
    }

    void anAnswerIsTakenOnlyFromTheAskedCaller()
    {
        const QString token = bobCallsAlice();
        // carol knows the token, but alice asked bob.
        QVERIFY(handled(signal(*carolPush, {{QStringLiteral("action"), QStringLiteral("answer")},
                                            {QStringLiteral("token"), token},
                                            {QStringLiteral("type"), QStringLiteral("audio")}})));
        QVERIFY(!presenter->cardShown);
        // bob with another token neither.
        QVERIFY(handled(signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("answer")},
                                            {QStringLiteral("token"), newUuid()},
                                            {QStringLiteral("type"), QStringLiteral("audio")}})));
        QVERIFY(!presenter->cardShown);
        QVERIFY(bobAnswers(token));
        // While the card shows, a repeated answer rings nothing more.
        QVERIFY(handled(signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("answer")},
                                            {QStringLiteral("token"), token},
                                            {QStringLiteral("type"), QStringLiteral("audio")}})));
        // Counted, because cardShown alone would also be true if the card had been replaced by a
        // second one.
        QCOMPARE(presenter->cardsShown, 1);
    }

    void theAskWindowClosesAndClearsOnlyItsOwnToken()
    {
        auto t = VymCall::timings();
        // Short, yet long enough for the ring and the answer to pass on a slow build.
        t.askMs = testtime::ms(300);
        VymCall::setTimings(t);
        // Unanswered, the ask window closes by itself.
        QVERIFY(!bobCallsAlice().isEmpty());
        QVERIFY(VideoCaller::isAsking());
        QTRY_VERIFY(!VideoCaller::isAsking());
        QVERIFY(!VideoCaller::callToken());
        // A ring refused inside the window, then a call of alice's own: the old window's
        // timer leaves the new call's token alone.
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        VideoCaller::refuseRing();
        VideoCaller::show(peerOf(kCarol, QStringLiteral("carol")), true, false);
        const QString own = waitSignal(*carolPush, QStringLiteral("calling")).value(QStringLiteral("uuid")).toString();
        QVERIFY(VideoCaller::isMyToken(own));
        // Three times askMs, so the timer of the refused ring has run out by now, had it been left
        // running.
        QTest::qWait(3 * t.askMs);
        QVERIFY(VideoCaller::isMyToken(own));
    }

    // A ringing card gives way to a call the user places: the ring is refused with a reply and a
    // record, and the new call goes ahead. In the ask window, where no card shows yet, placing a
    // call is turned down with a dialog instead.
    void placingACallWhileRingingRefusesTheRing()
    {
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        VideoCaller::show(peerOf(kCarol, QStringLiteral("carol")), true, false);
        QCOMPARE(waitSignal(*e.bobPush, QStringLiteral("reply"))
                     .value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("accept")),
                 QJsonValue(false));
        QVERIFY(!waitSignal(*carolPush, QStringLiteral("calling")).isEmpty());
        QVERIFY(VideoCaller::isMyChat(kCarol));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("refuse")});
        QVERIFY(!presenter->cardShown);
        // bob's call can no longer reach the call with carol.
        QVERIFY(handled(signal(*e.bobPush, {{QStringLiteral("action"), QStringLiteral("hang_up")}})));
        // Still calling carol: a "hang_up" counts only from the peer of the current call.
        QCOMPARE(engine->callStatus(), CallStatus::calling);
    }

    void placingACallInTheAskWindowSaysOnACall()
    {
        QVERIFY(!bobCallsAlice().isEmpty());
        VideoCaller::show(peerOf(kCarol, QStringLiteral("carol")), true, false);
        QCOMPARE(presenter->dialogs, QStringList{QStringLiteral("You are currently on a call")});
        QCOMPARE(engine->callStatus(), CallStatus::idle);
        QVERIFY(VideoCaller::isAsking());
        // And during a call, too.
        VideoCaller::resetForTest();
        aliceCallsBob();
        VideoCaller::show(peerOf(kCarol, QStringLiteral("carol")), true, false);
        QCOMPARE(presenter->dialogs.size(), 2);
        QVERIFY(VideoCaller::isMyChat(kBob));
    }

    // -- the service's notes

    void cancelCallActsOnlyOnARingAnAskOrACall()
    {
        // Both the sender and the receiver are alice: this is the note that another of her own
        // devices has dealt with the call.
        const QJsonObject cancel{{QStringLiteral("uuid"), newUuid()},
                                 {QStringLiteral("user_id"), kAlice},
                                 {QStringLiteral("group_id"), QString()},
                                 {QStringLiteral("send_user_id"), kAlice},
                                 {QStringLiteral("type"), QStringLiteral("call")},
                                 {QStringLiteral("action"), QStringLiteral("cancel_call")},
                                 {QStringLiteral("data"), QString()}};
        // Nothing on this device: nothing happens.
        pushToAlice(cancel);
        QVERIFY(handled(cancel.value(QStringLiteral("uuid")).toString()));
        QVERIFY(presenter->toasts.isEmpty());
        QCOMPARE(presenter->miniClosed, 0);
        // A ring: it ends, noted as handled elsewhere in the caller's chat.
        const QString token = bobCallsAlice();
        QVERIFY(bobAnswers(token));
        QJsonObject again = cancel;
        again.insert(QStringLiteral("uuid"), newUuid());
        pushToAlice(again);
        QTRY_VERIFY(!presenter->cardShown);
        QVERIFY(presenter->toasts.contains(QStringLiteral("Other devices have been processed")));
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("stop")});
        // bob gets no reply from this device, as the one that handled the call has already given
        // it.
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("reply")), 0);
        // A call: it ends with "stop".
        forgetEarlierRecords();
        const QString own = aliceCallsBob();
        QVERIFY(bobAsks(own));
        again.insert(QStringLiteral("uuid"), newUuid());
        pushToAlice(again);
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QTRY_COMPARE(reasons(kBob), QStringList{QStringLiteral("stop")});
    }

    // The payload is a sound "calling" that would make alice ask if it came from bob alone. The
    // group_id is the one thing that rules it out, so no ask window may open.
    void signalsOfAGroupAreDropped()
    {
        const QJsonObject calling{{QStringLiteral("uuid"), newUuid()},
                                  {QStringLiteral("user_id"), kBob},
                                  {QStringLiteral("group_id"), kGroup},
                                  {QStringLiteral("send_user_id"), kBob},
                                  {QStringLiteral("client_md5"), QStringLiteral("d")},
                                  {QStringLiteral("type"), QStringLiteral("call")},
                                  {QStringLiteral("action"), QStringLiteral("call")},
                                  {QStringLiteral("data"),
                                   QStringLiteral("{\"type\":\"audio\",\"action\":\"calling\"}")}};
        pushToAlice(calling);
        QVERIFY(handled(calling.value(QStringLiteral("uuid")).toString()));
        QVERIFY(!VideoCaller::isAsking());
        QCOMPARE(countSignals(*e.bobPush, QStringLiteral("ask")), 0);
    }

    void noSecretOrSignalIsLogged()
    {
        qputenv("KAVREL_TURN_USER", "relay-user-name");
        qputenv("KAVREL_TURN_CREDENTIAL", "relay-credential-9f");
        Config::reload();
        // Static, because a Qt message handler is a plain function pointer: the lambda cannot
        // capture, but it can use a static variable.
        static QStringList lines;
        lines.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { lines << m; });
        // Turns on the debug output of the app's categories too, so the check covers the most
        // talkative setting.
        QLoggingCategory::setFilterRules(QStringLiteral("kavrel.*=true"));
        // Kept and verified further down: a failing QVERIFY returns at once, which would leave the
        // handler, the filter rules and the environment changed for the tests that follow.
        const bool ok = connectedCall();
        engine->hangUpFromPage();
        QTRY_COMPARE(engine->callStatus(), CallStatus::idle);
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        qunsetenv("KAVREL_TURN_USER");
        qunsetenv("KAVREL_TURN_CREDENTIAL");
        Config::reload();
        QVERIFY(ok);
        // Without this, a handler that caught nothing would pass the loop below.
        QVERIFY(!lines.isEmpty());
        // Looks for the two relay settings and for pieces of the signalling: the markers of both
        // sides' descriptions, the ending of a candidate line, and the "v=0" that each description
        // begins with.
        for (const QString &line : std::as_const(lines))
            for (const char *secret :
                 {"relay-user-name", "relay-credential-9f", "local-offer", "s=peer", "typ host", "v=0"})
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
    }
};

QTEST_MAIN(TestCallEngine)
#include "tst_callengine.moc"
