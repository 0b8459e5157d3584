// The push channel of the local service: sealed frames both ways, routing of
// messages and responses, the offline catch-up and call signals.
#include "crypto/Envelope.h"
#include "RawHttps.h"
#include "ServiceFixture.h"
#include "core/VymEncrypt.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

// WithoutBraces matters because the tests append to the id and compare it as plain text, for
// instance as uuid + ":read" or "message:" + uuid.
QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The callers here fill exactly one of userId and groupId and leave the other empty, which goes
// out as an empty string rather than a missing field. A filled user_id makes it a private message,
// a filled group_id a group message.
QJsonObject textMessage(const QString &uuid, const QString &userId, const QString &groupId, const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), text},
            {QStringLiteral("action"), QStringLiteral("send")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("group_id"), groupId}};
}

// A call signal has two layers. The outer type and action are both "call", while the real action
// ("calling", "reply", "offer") sits in the payload, which is serialised to compact JSON and
// carried as a string in "data". A test that wants the payload back has to parse that string a
// second time.
QJsonObject callSignal(const QString &uuid, const QString &userId, const QJsonObject &payload)
{
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("data"), QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))},
            {QStringLiteral("type"), QStringLiteral("call")},
            {QStringLiteral("action"), QStringLiteral("call")}};
}

// One signed-in user with an open, subscribed socket.
struct Device
{
    // Signing in happens over REST right here, so a Device has a session before it has a socket.
    // That is what lets a test keep a user signed in but offline: it simply does not call
    // connect(). A failed login shows up later as an invalid session.
    Device(ServiceFixture &f, const QString &user, const QString &deviceId = {})
        : rest(f), session(rest.login(user, QStringLiteral("demo1234"), deviceId)), push(f, session)
    {
    }
    // The chain stops at the first failure: without a valid session no socket is opened, and
    // without an open socket nothing is subscribed. Callers wrap it in QVERIFY, so all three steps
    // have to succeed.
    bool connect() { return session.isValid() && push.open() && push.subscribe(); }

    // The order of these members is part of the logic. C++ initialises them as declared, not as
    // listed in the constructor: session is produced by rest, and push is built from session.
    // Moving one up would make it read a member that is not constructed yet.
    ServiceClient rest;
    ServiceSession session;
    PushClient push;
};

// Opens the catch-up envelope with the user's private key.
QJsonArray catchUp(Device &d)
{
    // The reply to this GET is an envelope, not the list itself; the JSON array appears once the
    // envelope is opened with the key that came with this session.
    const ServiceReply reply = d.rest.get(QStringLiteral("/api/v1/user/chat/message"));
    if (reply.status != 200)
        return {};
    // A status other than 200 and a text that does not parse to an array both end up as an empty
    // array, just like a queue with nothing in it.
    const QByteArray inner = Envelope::open(reply.data().toObject(), d.session.privatePem);
    return QJsonDocument::fromJson(inner).array();
}

// Turns a batch into strings that can be compared in one go, keeping the order. A response becomes
// its status and uuid, so a recall of u1 gives "recall:u1"; an entry of another type becomes
// "message:u1", whatever its text is.
QStringList summary(const QJsonArray &batch)
{
    QStringList out;
    for (const QJsonValue &v : batch) {
        const QJsonObject o = v.toObject();
        out << (o.value(QStringLiteral("type")).toString() == QLatin1String("response")
                    ? o.value(QStringLiteral("data")).toString() + QLatin1Char(':')
                          + o.value(QStringLiteral("uuid")).toString()
                    : QStringLiteral("message:") + o.value(QStringLiteral("uuid")).toString());
    }
    return out;
}

} // namespace

// Qt Test runs the slots in declared order against one running service, and the _data slots supply
// the rows for the slot they are named after. Each test builds its own devices, whose sockets end
// with its scope, but queues and sessions on the service carry over. The checks rely on fixed user
// ids: alice is 1, bob 2, carol 3, dave 4 and erin 5.
class TestPush : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void subscribeAndHeartbeat();
    void unknownTokenGetsNoLogin();
    void liveMessageWithResponses();
    void catchUpServesWhatWasMissed();
    void groupMessage();
    void ownCopyOnOtherDevice();
    void refusedMessages_data();
    void refusedMessages();
    void badFramesAreDropped_data();
    void badFramesAreDropped();
    void callSignals();
    void controls();
    void closeWithTheUpgradeIsLetGo();

private:
    // One service for the whole run: started in initTestCase and shared by the tests, so a setting
    // changed in one slot, such as refused handshakes, has to be put back before that slot ends.
    ServiceFixture f;
};

void TestPush::initTestCase()
{
    // Both limits are chosen for the tests below. A ping every 200 ms lets two of them arrive well
    // inside a 10 second wait, and 64 * 1024 = 65536 bytes is small enough for the "oversized" row
    // to exceed with a 70 KB padding.
    LocalService::Options o;
    o.pingIntervalMs = 200;
    o.maxFrameBytes = 64 * 1024;
    QVERIFY2(f.start(o), qPrintable(f.service.errorString()));
}

void TestPush::subscribeAndHeartbeat()
{
    Device alice(f, QStringLiteral("alice"));
    QVERIFY(alice.connect());
    // The count can be exactly 1 because this is the first slot that opens a socket; run after
    // other tests of Alice, it would depend on their sockets being gone.
    QCOMPARE(f.service.socketCount(QStringLiteral("1")), 1);
    // The heartbeat is checked from both ends: the client counts pings that came in, and the
    // service's log then has to show a "pong" from user 1. Neither check alone would prove the
    // round trip.
    QVERIFY(QTest::qWaitFor([&] { return alice.push.pings >= 2; }, 10000));
    // Each "pong" reaches the service.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QJsonValue &v : f.service.frameLog())
                if (v.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("pong")
                    && v.toObject().value(QStringLiteral("user_id")).toString() == QLatin1String("1"))
                    return true;
            return false;
        },
        10000));
}

void TestPush::unknownTokenGetsNoLogin()
{
    // This session is made by hand and not by a login, so the handshake itself has to succeed with
    // an unknown token. The refusal comes afterwards, as a frame on the open socket.
    ServiceSession fake;
    fake.token = QStringLiteral("not-a-token");
    PushClient push(f, fake);
    QVERIFY(push.open());
    // waitFor hands back the whole frame, so the flag is at the top level and the refusal one
    // level down, under "data".
    const QJsonObject frame = push.waitFor(
        [](const QJsonObject &fr) { return fr.value(QStringLiteral("flag")).toString() == QLatin1String("system"); });
    QCOMPARE(frame.value(QStringLiteral("data")).toObject(),
             (QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                          {QStringLiteral("data"), QStringLiteral("no-login")}}));
    // Being told "no-login" does not cost the client its connection; the service leaves the socket
    // open.
    QCOMPARE(push.socket.state(), QAbstractSocket::ConnectedState);
}

void TestPush::liveMessageWithResponses()
{
    Device alice(f, QStringLiteral("alice"));
    Device bob(f, QStringLiteral("bob"));
    QVERIFY(alice.connect());
    QVERIFY(bob.connect());

    const QString uuid = newUuid();
    alice.push.send(QStringLiteral("chat"),
                    textMessage(uuid, QStringLiteral("2"), QString(), QStringLiteral("hi Bob")));
    // The sender gets two separate answers for one message, "chat-arrived" and "send", both
    // carrying the uuid the client chose. That uuid is the thread through this whole test:
    // delivery, acknowledgement, read receipt and recall all refer to it.
    QVERIFY(!alice.push.waitForResponse(uuid, QStringLiteral("chat-arrived")).isEmpty());
    QVERIFY(!alice.push.waitForResponse(uuid, QStringLiteral("send")).isEmpty());

    // Bob sees it from his side: the peer is Alice.
    const QJsonObject got = bob.push.waitForMessage(uuid);
    QCOMPARE(got.value(QStringLiteral("data")).toString(), QStringLiteral("hi Bob"));
    QCOMPARE(got.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
    // Alice addressed the message to user 2, yet Bob's copy says user_id 1. The field names the
    // other party of the conversation as the receiver sees it, so for an incoming private message
    // it equals send_user_id.
    QCOMPARE(got.value(QStringLiteral("user_id")).toString(), QStringLiteral("1"));
    QCOMPARE(got.value(QStringLiteral("send_user_id")).toString(), QStringLiteral("1"));
    QCOMPARE(got.value(QStringLiteral("group_id")).toString(), QString());
    QCOMPARE(got.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Alice Chen"));
    QCOMPARE(got.value(QStringLiteral("remind")), QJsonValue(true));
    // Only the length is checked, since the value changes with each run: a date and time written
    // as yyyy-MM-dd hh:mm:ss has 10 + 1 + 8 = 19 characters.
    QCOMPARE(got.value(QStringLiteral("time")).toString().size(), 19);

    // The acknowledgement takes it out of Bob's queue.
    QVERIFY(f.service.queuedCount(QStringLiteral("2")) >= 1);
    bob.push.send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("received")},
                                                      {QStringLiteral("uuid"), uuid},
                                                      {QStringLiteral("type"), QStringLiteral("text")}});
    // The acknowledgement has no answer to wait for, so the queue is polled instead. The count
    // covers the whole queue of user 2, which means an earlier slot that leaves something
    // unacknowledged for Bob would make this fail.
    QVERIFY(QTest::qWaitFor([&] { return f.service.queuedCount(QStringLiteral("2")) == 0; }, 10000));
    // ... and is not answered: only a message's sender hears "chat-arrived".
    QVERIFY(bob.push.sync());
    // A timeout of 0 looks only at what has come in, so sync() has to run first; without it an
    // answer still on its way would be missed and the check would pass for the wrong reason.
    QVERIFY(bob.push.waitForResponse(uuid, QStringLiteral("chat-arrived"), 0).isEmpty());

    // Bob's read receipt reaches Alice as "read" for the message's own uuid.
    bob.push.send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("read")},
                                                      {QStringLiteral("user_id"), QStringLiteral("1")},
                                                      {QStringLiteral("group_id"), QString()},
                                                      {QStringLiteral("uuid"), uuid + QStringLiteral(":read")}});
    // The receipt was sent with the uuid "<uuid>:read", but Alice is told about the plain uuid:
    // the suffix is taken off so that she can match it to the message she sent.
    QVERIFY(!alice.push.waitForResponse(uuid, QStringLiteral("read")).isEmpty());

    // Alice recalls it: both sides are told.
    alice.push.send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("recall")},
                                                        {QStringLiteral("user_id"), QStringLiteral("2")},
                                                        {QStringLiteral("group_id"), QString()},
                                                        {QStringLiteral("uuid"), uuid}});
    QVERIFY(!bob.push.waitForResponse(uuid, QStringLiteral("recall")).isEmpty());
    QVERIFY(!alice.push.waitForResponse(uuid, QStringLiteral("recall")).isEmpty());

    // A resend of a known uuid is answered again, not delivered again.
    bob.push.skipReceived();
    alice.push.skipReceived();
    const QString second = newUuid();
    // The object is kept so that the second send below repeats it exactly, uuid included. The uuid
    // is what makes it a resend; a fresh one would be a new message with the same text.
    const QJsonObject m = textMessage(second, QStringLiteral("2"), QString(), QStringLiteral("again"));
    alice.push.send(QStringLiteral("chat"), m);
    QVERIFY(!bob.push.waitForMessage(second).isEmpty());
    // Bob's first copy has been received by now and has to be forgotten, or the check at the end
    // would find it and take it for a second delivery.
    bob.push.skipReceived();
    alice.push.skipReceived();
    alice.push.send(QStringLiteral("chat"), m);
    QVERIFY(!alice.push.waitForResponse(second, QStringLiteral("send")).isEmpty());
    QVERIFY(bob.push.sync());
    QVERIFY(bob.push.waitForMessage(second, 0).isEmpty());
}

void TestPush::catchUpServesWhatWasMissed()
{
    Device alice(f, QStringLiteral("alice"));
    QVERIFY(alice.connect());
    Device carol(f, QStringLiteral("carol")); // signed in, no socket
    QVERIFY(carol.session.isValid());
    catchUp(carol); // start from an empty queue
    catchUp(alice);

    const QString first = newUuid(), second = newUuid(), recalled = newUuid();
    // Each uuid doubles as the message text, so the batch can be checked for text and id together.
    // Waiting for "send" before the next pass makes sure the messages are queued in this order, on
    // which the comparison of the batch depends.
    for (const QString &u : {first, second, recalled}) {
        alice.push.send(QStringLiteral("chat"), textMessage(u, QStringLiteral("3"), QString(), u));
        QVERIFY(!alice.push.waitForResponse(u, QStringLiteral("send")).isEmpty());
    }
    // Here the recall names just the uuid, without user_id or group_id; the service finds the
    // conversation from the message itself.
    alice.push.send(QStringLiteral("chat"), QJsonObject{{QStringLiteral("action"), QStringLiteral("recall")},
                                                        {QStringLiteral("uuid"), recalled}});
    QVERIFY(!alice.push.waitForResponse(recalled, QStringLiteral("recall")).isEmpty());

    const QJsonArray batch = catchUp(carol);
    // Three messages were sent and three entries come back, but the recalled one is no longer
    // served as a message: its text is gone and a "recall" response stands in the list instead.
    // Since the comparison also fixes the length, batch[0] below exists.
    QCOMPARE(summary(batch), (QStringList{QStringLiteral("message:") + first, QStringLiteral("message:") + second,
                                          QStringLiteral("recall:") + recalled}));
    const QJsonObject item = batch[0].toObject();
    QCOMPARE(item.value(QStringLiteral("user_id")).toString(), QStringLiteral("1"));
    QCOMPARE(item.value(QStringLiteral("send_user_id")).toString(), QStringLiteral("1"));
    QCOMPARE(item.value(QStringLiteral("data")).toString(), first);
    // Served again until acknowledged, then gone.
    QCOMPARE(summary(catchUp(carol)), summary(batch));
    // Carol goes online only now, through a second sign-in. Had she been connected earlier, the
    // messages would have come over the socket and there would have been nothing missed to catch
    // up on.
    Device carolOnline(f, QStringLiteral("carol"));
    QVERIFY(carolOnline.connect());
    // Uuid and type are copied from the entry being acknowledged, because the batch is mixed: the
    // two messages are of type "text" and the recall is of type "response".
    for (const QJsonValue &v : batch)
        carolOnline.push.send(QStringLiteral("chat"),
                              QJsonObject{{QStringLiteral("action"), QStringLiteral("received")},
                                          {QStringLiteral("uuid"), v.toObject().value(QStringLiteral("uuid"))},
                                          {QStringLiteral("type"), v.toObject().value(QStringLiteral("type"))}});
    // The acknowledgements are not answered, so sync() makes sure they have been handled before
    // the next fetch looks at the queue.
    QVERIFY(carolOnline.push.sync());
    QVERIFY(catchUp(carol).isEmpty());

    // Carol reads the first one later: Alice's queue holds "read" for it, not the older "send".
    carolOnline.push.send(QStringLiteral("chat"),
                          QJsonObject{{QStringLiteral("action"), QStringLiteral("read")},
                                      {QStringLiteral("uuid"), first + QStringLiteral(":read")}});
    QVERIFY(!alice.push.waitForResponse(first, QStringLiteral("read")).isEmpty());
    // The queue holds one status per message, the latest: "read" has replaced "send" for the first
    // message, while the unread second one still has "send". The checks use contains() because
    // Alice's queue also holds statuses of other messages.
    const QStringList aliceItems = summary(catchUp(alice));
    QVERIFY(aliceItems.contains(QStringLiteral("read:") + first));
    QVERIFY(!aliceItems.contains(QStringLiteral("send:") + first));
    QVERIFY(aliceItems.contains(QStringLiteral("send:") + second));
}

void TestPush::groupMessage()
{
    Device alice(f, QStringLiteral("alice"));
    Device bob(f, QStringLiteral("bob"));
    Device carol(f, QStringLiteral("carol"));
    QVERIFY(alice.connect() && bob.connect() && carol.connect());

    const QString uuid = newUuid();
    // The user id stays empty and the group id decides who receives this; alice, bob and carol are
    // all members of group 1001.
    bob.push.send(QStringLiteral("chat"),
                  textMessage(uuid, QString(), QStringLiteral("1001"), QStringLiteral("team!")));
    QVERIFY(!bob.push.waitForResponse(uuid, QStringLiteral("send")).isEmpty());
    for (Device *d : {&alice, &carol}) {
        // In a group there is no single peer, so user_id stays empty and send_user_id alone tells
        // who wrote it. A private message differs: there both fields hold the sender.
        const QJsonObject got = d->push.waitForMessage(uuid);
        QCOMPARE(got.value(QStringLiteral("group_id")).toString(), QStringLiteral("1001"));
        QCOMPARE(got.value(QStringLiteral("user_id")).toString(), QString());
        QCOMPARE(got.value(QStringLiteral("send_user_id")).toString(), QStringLiteral("2"));
        QCOMPARE(got.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Bob Li"));
        QCOMPARE(got.value(QStringLiteral("group")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Kavrel Team"));
    }
    // Bob is a group admin: he may recall Carol's message; Carol may not recall Bob's... she may recall her own.
    const QString carols = newUuid();
    carol.push.send(QStringLiteral("chat"),
                    textMessage(carols, QString(), QStringLiteral("1001"), QStringLiteral("oops")));
    QVERIFY(!carol.push.waitForResponse(carols, QStringLiteral("send")).isEmpty());
    carol.push.send(QStringLiteral("chat"),
                    QJsonObject{{QStringLiteral("action"), QStringLiteral("recall")}, {QStringLiteral("uuid"), uuid}});
    // A refused recall is answered with "fail" under the uuid of the message it was aimed at,
    // since the recall request has no id of its own.
    QVERIFY(!carol.push.waitForResponse(uuid, QStringLiteral("fail")).isEmpty());
    bob.push.send(QStringLiteral("chat"),
                  QJsonObject{{QStringLiteral("action"), QStringLiteral("recall")}, {QStringLiteral("uuid"), carols}});
    // The check is made at Alice, who neither wrote nor recalled the message, which shows that the
    // recall is announced to the group and not just to the two people involved.
    QVERIFY(!alice.push.waitForResponse(carols, QStringLiteral("recall")).isEmpty());
}

void TestPush::ownCopyOnOtherDevice()
{
    // Two sign-ins of one user with different device ids, so both sockets stay open side by side.
    // The id tells the service which device sent a message and which one needs a copy.
    Device desk(f, QStringLiteral("dave"), QStringLiteral("desk"));
    Device laptop(f, QStringLiteral("dave"), QStringLiteral("laptop"));
    QVERIFY(desk.connect() && laptop.connect());
    const QString uuid = newUuid();
    desk.push.send(QStringLiteral("chat"),
                   textMessage(uuid, QStringLiteral("3"), QString(), QStringLiteral("from the desk")));
    const QJsonObject copy = laptop.push.waitForMessage(uuid);
    // An empty send_user_id marks a message as written by the user. The laptop needs user_id and
    // the "user" object to file the copy, so these describe Carol, the other party, and not Dave.
    QCOMPARE(copy.value(QStringLiteral("send_user_id")).toString(), QString());      // the user's own
    QCOMPARE(copy.value(QStringLiteral("user_id")).toString(), QStringLiteral("3")); // the peer
    QCOMPARE(copy.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Carol Wang"));
    // The status goes to the user's other device too, so that the copy on the laptop does not stay
    // unsent there.
    QVERIFY(!laptop.push.waitForResponse(uuid, QStringLiteral("send")).isEmpty());
    QVERIFY(desk.push.sync());
    QVERIFY(desk.push.waitForMessage(uuid, 0).isEmpty()); // not echoed to the sending device
}

void TestPush::refusedMessages_data()
{
    // Each row changes one thing about an otherwise valid message, so that a refusal can be put
    // down to that one reason. The sender is a column because the group row needs someone who is
    // not in group 1001.
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QJsonObject>("message");
    QTest::newRow("to a stranger") << "alice" << textMessage(newUuid(), QStringLiteral("5"), {}, QStringLiteral("x"));
    QTest::newRow("to nobody") << "alice" << textMessage(newUuid(), QStringLiteral("999"), {}, QStringLiteral("x"));
    QTest::newRow("to oneself") << "alice" << textMessage(newUuid(), QStringLiteral("1"), {}, QStringLiteral("x"));
    QTest::newRow("group of others") << "erin"
                                     << textMessage(newUuid(), {}, QStringLiteral("1001"), QStringLiteral("x"));
    // The recipient is Bob, who does get Alice's texts in the live test, so it is the type "tip"
    // that gets this refused and not the address.
    QJsonObject tip = textMessage(newUuid(), QStringLiteral("2"), {},
                                  QStringLiteral("{\"update\":{\"title\":\"pwned\"}}"));
    tip.insert(QStringLiteral("type"), QStringLiteral("tip"));
    QTest::newRow("service-only type") << "alice" << tip;
    QJsonObject unknown = textMessage(newUuid(), QStringLiteral("2"), {}, QStringLiteral("x"));
    // insert() replaces the "send" that textMessage put in; the rest of the message remains valid.
    unknown.insert(QStringLiteral("action"), QStringLiteral("explode"));
    QTest::newRow("unknown action") << "alice" << unknown;
}

void TestPush::refusedMessages()
{
    QFETCH(QString, sender);
    QFETCH(QJsonObject, message);
    Device d(f, sender);
    QVERIFY(d.connect());
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    d.push.send(QStringLiteral("chat"), message);
    // A refusal is answered, not passed over in silence: "fail" comes back under the message's
    // uuid. The checks after it make sure that no "send" was reported as well.
    QVERIFY(!d.push.waitForResponse(uuid, QStringLiteral("fail")).isEmpty());
    QVERIFY(d.push.sync());
    QVERIFY(d.push.waitForResponse(uuid, QStringLiteral("send"), 0).isEmpty());
}

void TestPush::badFramesAreDropped_data()
{
    // The kind strings have to match the chain of comparisons in the test. A string that matches
    // none of them ends in the last branch and is run as "oversized", so a new row needs a branch
    // of its own.
    QTest::addColumn<QString>("kind");
    QTest::newRow("not JSON") << "text";
    QTest::newRow("JSON array") << "array";
    QTest::newRow("unsealed frame") << "unsealed";
    QTest::newRow("sealed for another key") << "otherKey";
    QTest::newRow("broken Base64") << "base64";
    QTest::newRow("inner text not JSON") << "innerText";
    QTest::newRow("unknown flag") << "flag";
    QTest::newRow("oversized") << "oversized";
}

void TestPush::badFramesAreDropped()
{
    QFETCH(QString, kind);
    Device d(f, QStringLiteral("bob"));
    QVERIFY(d.connect());
    // The sealed rows carry the token of a real session, so they are dropped for the defect under
    // test and not for a missing login.
    const QJsonObject extra{{QStringLiteral("token"), d.session.token}, {QStringLiteral("lang"), QStringLiteral("en")}};
    // Builds the frame text by hand, with a free choice of both the inner bytes and the key they
    // are sealed for; the rows below vary one or the other.
    auto sealWith = [&](const QByteArray &inner, const QByteArray &publicPem) {
        return QString::fromUtf8(QJsonDocument(Envelope::seal(inner, publicPem, extra)).toJson(QJsonDocument::Compact));
    };
    // The spy is set up after the device has connected, so it holds nothing from the handshake or
    // the subscription, and before the bad frame goes out, so the "dropped" entry cannot be
    // missed.
    QSignalSpy logged(&f.service, &LocalService::frameLogged);
    QString text;
    if (kind == QLatin1String("text")) {
        text = QStringLiteral("hello?");
    } else if (kind == QLatin1String("array")) {
        text = QStringLiteral("[1,2]");
    } else if (kind == QLatin1String("unsealed")) {
        // Token, flag and data would make a good subscription; the one thing wrong is that it is
        // sent in the clear.
        QJsonObject plain{{QStringLiteral("flag"), QStringLiteral("subscribe")},
                          {QStringLiteral("data"), QStringLiteral("chat")}};
        plain.insert(QStringLiteral("token"), d.session.token);
        text = QString::fromUtf8(QJsonDocument(plain).toJson());
    } else if (kind == QLatin1String("otherKey")) {
        // The inner text is a valid subscription, sealed for a key pair created on the spot whose
        // private half nobody keeps, so it cannot be opened.
        text = sealWith("{\"flag\":\"subscribe\",\"data\":\"chat\"}", Crypto::generateKeyPair(2048).publicPem);
    } else if (kind == QLatin1String("base64")) {
        QJsonObject env = Envelope::seal("{}", d.session.publicPem, extra);
        // Seals a proper envelope first and then overwrites one field, so the rest stays well
        // formed. Neither "!" nor a space belongs to the Base64 alphabet.
        env.insert(QStringLiteral("key"), QStringLiteral("!!!not base64!!!"));
        text = QString::fromUtf8(QJsonDocument(env).toJson());
    } else if (kind == QLatin1String("innerText")) {
        text = sealWith("just words", d.session.publicPem);
    } else if (kind == QLatin1String("flag")) {
        text = sealWith("{\"flag\":\"teleport\",\"data\":{}}", d.session.publicPem);
    } else {
        // The padding alone is 70 * 1024 = 71680 bytes, already above the limit of 65536 set in
        // initTestCase before sealing adds to it. Raising that limit means raising this number
        // too.
        text = sealWith("{\"flag\":\"chat\",\"data\":{\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\"}}",
                        d.session.publicPem);
    }
    // The text goes straight to the socket, past PushClient::send, so the service receives it just
    // as it was built here.
    d.push.socket.sendTextMessage(text);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto &args : logged)
                if (args.at(0).toJsonObject().value(QStringLiteral("kind")).toString() == QLatin1String("dropped"))
                    return true;
            return false;
        },
        10000));
    // The socket is still open and still answers.
    QCOMPARE(d.push.socket.state(), QAbstractSocket::ConnectedState);
    d.push.skipReceived();
    // Subscribing a second time on the same socket shows that the bad frame cost neither the
    // connection nor the session. The frames received before are skipped so that an old answer
    // cannot be taken for the new one.
    QVERIFY(d.push.subscribe());
}

void TestPush::callSignals()
{
    Device alice(f, QStringLiteral("alice"));
    QVERIFY(alice.connect());
    // The check of the log at the end covers what has been logged since this point, that is, the
    // frames of this test.
    f.service.clearLogs();

    // The callee has no socket: the caller hears "fail" for the call token.
    const QString token = newUuid();
    const QJsonObject calling{{QStringLiteral("type"), QStringLiteral("video")},
                              {QStringLiteral("action"), QStringLiteral("calling")}};
    // This has to come before dave1 and dave2 are created, because the "fail" depends on user 4
    // having no socket at all.
    alice.push.send(QStringLiteral("chat"), callSignal(token, QStringLiteral("4"), calling));
    QVERIFY(!alice.push.waitForResponse(token, QStringLiteral("fail")).isEmpty());

    Device dave1(f, QStringLiteral("dave"), QStringLiteral("dave-phone"));
    Device dave2(f, QStringLiteral("dave"), QStringLiteral("dave-desk"));
    QVERIFY(dave1.connect() && dave2.connect());
    const QString token2 = newUuid();
    // Dave's queue may already hold something from earlier slots, so the later check compares with
    // this count instead of with 0.
    const int daveQueued = f.service.queuedCount(QStringLiteral("4"));
    alice.push.send(QStringLiteral("chat"), callSignal(token2, QStringLiteral("4"), calling));
    const QJsonObject rang1 = dave1.push.waitForMessage(token2);
    const QJsonObject rang2 = dave2.push.waitForMessage(token2);
    QCOMPARE(rang1.value(QStringLiteral("type")).toString(), QStringLiteral("call"));
    QCOMPARE(rang1.value(QStringLiteral("action")).toString(), QStringLiteral("call"));
    QCOMPARE(rang1.value(QStringLiteral("send_user_id")).toString(), QStringLiteral("1"));
    // The payloads are compared as parsed objects, so neither key order nor spacing in the string
    // matters.
    QCOMPARE(QJsonDocument::fromJson(rang1.value(QStringLiteral("data")).toString().toUtf8()).object(), calling);
    // The service adds the caller's device to the signal. The callee needs it later: the offer
    // below sends it back as client_md5 to pick out the device that placed the call.
    const QString callerDevice = rang1.value(QStringLiteral("client_md5")).toString();
    QVERIFY(!callerDevice.isEmpty());
    QVERIFY(!rang2.isEmpty());
    QCOMPARE(f.service.queuedCount(QStringLiteral("4")), daveQueued); // signals are never queued

    // The phone accepts: the caller gets the reply, the desk stops ringing.
    const QJsonObject reply{{QStringLiteral("action"), QStringLiteral("reply")}, {QStringLiteral("accept"), true}};
    // The reply is sent with an empty uuid, so Alice cannot wait for it by id. The search below
    // goes by type "call" and sender 4 instead.
    dave1.push.send(QStringLiteral("chat"), callSignal(QString(), QStringLiteral("1"), reply));
    const QJsonObject replied = alice.push
                                    .waitFor([](const QJsonObject &fr) {
                                        const QJsonObject d = fr.value(QStringLiteral("data")).toObject();
                                        return d.value(QStringLiteral("type")).toString() == QLatin1String("call")
                                               && d.value(QStringLiteral("send_user_id")).toString()
                                                      == QLatin1String("4");
                                    })
                                    .value(QStringLiteral("data"))
                                    .toObject();
    QCOMPARE(QJsonDocument::fromJson(replied.value(QStringLiteral("data")).toString().toUtf8()).object(), reply);
    // Once one device has accepted, the service itself sends "cancel_call" to the user's other
    // device. The accepting one must not get it, or it would end the call it has just taken; that
    // is what the check on dave1 is for.
    const QJsonObject cancel = dave2.push.waitFor([](const QJsonObject &fr) {
        return fr.value(QStringLiteral("data")).toObject().value(QStringLiteral("action")).toString()
               == QLatin1String("cancel_call");
    });
    QVERIFY(!cancel.isEmpty());
    QVERIFY(dave1.push.sync());
    QVERIFY(dave1.push
                .waitFor(
                    [](const QJsonObject &fr) {
                        return fr.value(QStringLiteral("data")).toObject().value(QStringLiteral("action")).toString()
                               == QLatin1String("cancel_call");
                    },
                    0)
                .isEmpty());

    // A signal addressed to one device reaches that device only.
    const QString sdpMarker = QStringLiteral("v=0-secret-ice-pwd");
    const QJsonObject offer{{QStringLiteral("action"), QStringLiteral("offer")},
                            {QStringLiteral("type"), QStringLiteral("invite")},
                            {QStringLiteral("offer"), QJsonObject{{QStringLiteral("sdp"), sdpMarker},
                                                                  {QStringLiteral("type"), QStringLiteral("offer")}}},
                            {QStringLiteral("client_md5"), callerDevice}};
    dave1.push.skipReceived();
    dave1.push.send(QStringLiteral("chat"), callSignal(newUuid(), QStringLiteral("1"), offer));
    QVERIFY(!alice.push
                 .waitFor([](const QJsonObject &fr) {
                     // The payload arrives as a string inside the frame's data, so it is searched
                     // as text. "invite" occurs in the offer but not in the reply that Alice got
                     // before.
                     return fr.value(QStringLiteral("data"))
                         .toObject()
                         .value(QStringLiteral("data"))
                         .toString()
                         .contains(QLatin1String("invite"));
                 })
                 .isEmpty());
    // Signal payloads never reach the log.
    QVERIFY(!QJsonDocument(f.service.frameLog()).toJson().contains(sdpMarker.toUtf8()));
}

void TestPush::controls()
{
    Device erin(f, QStringLiteral("erin"));
    QVERIFY(erin.connect());

    // A pushed frame arrives sealed for the user.
    QCOMPARE(f.service.pushFrame(QStringLiteral("5"),
                                 {{QStringLiteral("flag"), QStringLiteral("system")},
                                  {QStringLiteral("data"),
                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("notice")}}}}),
             1);
    QVERIFY(
        !erin.push
             .waitFor([](const QJsonObject &fr) { return fr.value(QStringLiteral("flag")) == QLatin1String("system"); })
             .isEmpty());
    // Receiving the frame shows that it could be opened; the counter staying at 0 shows that no
    // other frame failed to open on the way.
    QVERIFY(erin.push.unreadable == 0);

    // Closing and aborting end the socket.
    QCOMPARE(f.service.closeSockets(QStringLiteral("5")), 1);
    QVERIFY(QTest::qWaitFor([&] { return erin.push.disconnects == 1; }, 10000));
    // A fresh device is needed because the first socket has just been closed. That abortSockets
    // then returns 1 and not 2 also shows that the closed one is no longer counted.
    Device erin2(f, QStringLiteral("erin"));
    QVERIFY(erin2.connect());
    QCOMPARE(f.service.abortSockets(QStringLiteral("5")), 1);
    QVERIFY(QTest::qWaitFor([&] { return erin2.push.disconnects == 1; }, 10000));

    // Refused handshakes: no socket until they are allowed again.
    f.service.setRefuseHandshakes(true);
    // Signing in still works while handshakes are refused, because it goes over REST. The session
    // is therefore valid, and the retry below can use it without another login.
    Device erin3(f, QStringLiteral("erin"));
    QVERIFY(!erin3.push.open());
    f.service.setRefuseHandshakes(false);
    PushClient retry(f, erin3.session);
    QVERIFY(retry.open() && retry.subscribe());

    // Revoked sessions: "no-login" on the socket and 401 on REST.
    QVERIFY(f.service.revokeSessions(QStringLiteral("5")) >= 3);
    const QJsonObject noLogin = retry.waitFor(
        [](const QJsonObject &fr) { return fr.value(QStringLiteral("flag")) == QLatin1String("system"); });
    QCOMPARE(noLogin.value(QStringLiteral("data")).toObject().value(QStringLiteral("data")).toString(),
             QStringLiteral("no-login"));
    // The same session is used for both checks: retry was opened with it, and erin3.rest signed in
    // for it. Revoking thus takes effect on an open socket and on the next REST request alike.
    QCOMPARE(erin3.rest.get(QStringLiteral("/api/v1/user/user/info")).status, 401);
}

// A client that sends its close frame together with the upgrade request (it is read
// before the socket is handed over) and leaves: the service keeps nothing of it.
void TestPush::closeWithTheUpgradeIsLetGo()
{
    // The connections opened from here on and not closed yet.
    QSet<qint64> open;
    // The set is kept by connection number: "opened" puts one in and "closed" takes it out.
    // Sockets from earlier slots that close during this test do no harm, since removing a number
    // that is not in the set changes nothing.
    const auto counting = connect(&f.service, &LocalService::frameLogged, this, [&](const QJsonObject &entry) {
        const QString kind = entry.value(QStringLiteral("kind")).toString();
        const qint64 conn = entry.value(QStringLiteral("conn")).toInteger();
        if (kind == QLatin1String("opened"))
            open.insert(conn);
        else if (kind == QLatin1String("closed"))
            open.remove(conn);
    });
    RawHttps ws(f.service.port(), f.service.caCertificate());
    QVERIFY(ws.open());
    // WebSocket clients have to mask what they send with a 4-byte key. The lengths are given
    // explicitly here and below so that the arrays hold exactly these bytes.
    const QByteArray key("\x37\xfa\x21\x3d", 4);
    // The frame header: 0x88 is the final-fragment bit plus opcode 8, close, and 0x82 is the mask
    // bit plus a payload length of 2.
    QByteArray close("\x88\x82", 2);
    close += key;
    // The payload is the close code 1000, normal closure, which is 0x03e8 with the high byte
    // first. Byte i is XORed with key[i]: 0x03 ^ 0x37 = 0x34 and 0xe8 ^ 0xfa = 0x12.
    close += char(0x03 ^ key[0]);
    close += char(0xe8 ^ key[1]);
    // Request and close frame go out in a single send, so the frame can already be waiting behind
    // the headers when the service answers the upgrade. Two sends would let the handshake finish
    // first and miss the case.
    ws.send("GET /service HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
            + close);
    // The upgrade itself is still accepted; the close frame that follows it does not turn the
    // handshake into an error.
    QCOMPARE(ws.status(), 101);
    // Drops the connection without waiting for the service's own close frame, so the service has
    // to tidy up with nobody left at the other end.
    ws.socket.abort();
    QVERIFY(QTest::qWaitFor([&] { return open.isEmpty(); }, testtime::ms(10000)));
    // The lambda refers to the local set, while the service and this test object outlive the
    // function. Left connected, the next logged frame would write to a variable that no longer
    // exists.
    disconnect(counting);
}

// A core application is enough here: the sockets and signals need an event loop, but nothing needs
// a display.
QTEST_GUILESS_MAIN(TestPush)
#include "tst_push.moc"
