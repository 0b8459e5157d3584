// What a peer sends is checked before the media engine sees it; the TURN address is
// built with its secrets encoded; call records and durations read as the views expect.

#include "calls/CallMedia.h"
#include "calls/CallSignals.h"
#include "calls/CallTypes.h"
#include "calls/VymCall.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

class TestCallInput : public QObject
{
    Q_OBJECT

private slots:
    void description_data();
    void description();
    void candidate_data();
    void candidate();
    void turnAddress_data();
    void turnAddress();
    void describeHidesSecrets();
    void recordDataKeepsOrder();
    void decode_data();
    void decode();
    void durationText_data();
    void durationText();
};

namespace {

const QString kSdp = QStringLiteral(
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n");

QVariantMap desc(const QVariant &sdp, const QVariant &type)
{
    return {{QStringLiteral("sdp"), sdp}, {QStringLiteral("type"), type}};
}

QVariantMap cand(const QVariant &line, const QVariant &mid, const QVariant &index)
{
    return {{QStringLiteral("candidate"), line},
            {QStringLiteral("sdpMid"), mid},
            {QStringLiteral("sdpMLineIndex"), index}};
}

// A call message as the engine hands it over: bob's, with his device and the payload.
QVariantMap message(const QJsonObject &payload, QVariantMap envelope = {})
{
    QVariantMap m{{QStringLiteral("uuid"), QStringLiteral("u-1")},
                  {QStringLiteral("user_id"), QStringLiteral("2")},
                  {QStringLiteral("send_user_id"), QStringLiteral("2")},
                  {QStringLiteral("client_md5"), QStringLiteral("dev-b")},
                  {QStringLiteral("name"), QStringLiteral("bob")},
                  {QStringLiteral("avatar"), QString()},
                  {QStringLiteral("data"), QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))}};
    for (auto it = envelope.cbegin(); it != envelope.cend(); ++it) {
        if (it.value().isValid())
            m.insert(it.key(), it.value());
        else
            m.remove(it.key());
    }
    return m;
}

QJsonObject pay(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject o;
    for (const auto &[k, v] : fields)
        o.insert(k, v);
    return o;
}

// What a decoded signal holds, in a line.
QString describe(const CallSignal &s)
{
    static const char *const names[] = {"calling", "ask", "answer", "reply", "offer", "candidate", "hang_up", "cancel"};
    QStringList parts{QString::fromLatin1(names[int(s.action)]), QStringLiteral("peer=") + s.peer.userId,
                      QStringLiteral("device=") + s.device};
    if (!s.type.isEmpty())
        parts << QStringLiteral("type=") + s.type;
    if (!s.token.isEmpty())
        parts << QStringLiteral("token=") + s.token;
    if (s.action == CallSignal::Action::reply)
        parts << (s.accept ? QStringLiteral("accept") : QStringLiteral("refuse"));
    if (s.description)
        parts << QStringLiteral("sdp=") + s.description->type;
    if (s.candidate)
        parts << QStringLiteral("line=%1").arg(s.candidate->sdpMLineIndex);
    return parts.join(QLatin1Char(' '));
}

} // namespace

void TestCallInput::description_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");
    QString nineLines = QStringLiteral("v=0\r\n");
    for (int i = 0; i < 9; ++i)
        nineLines += QStringLiteral("m=audio 9 RTP/AVP 0\r\n");
    QTest::newRow("offer") << QVariant(desc(kSdp, QStringLiteral("offer"))) << "offer" << true;
    QTest::newRow("answer") << QVariant(desc(kSdp, QStringLiteral("answer"))) << "answer" << true;
    QTest::newRow("answer where an offer belongs")
        << QVariant(desc(kSdp, QStringLiteral("answer"))) << "offer" << false;
    QTest::newRow("pranswer") << QVariant(desc(kSdp, QStringLiteral("pranswer"))) << "answer" << false;
    QTest::newRow("not a map") << QVariant(kSdp) << "offer" << false;
    QTest::newRow("sdp a number") << QVariant(desc(42, QStringLiteral("offer"))) << "offer" << false;
    QTest::newRow("type missing") << QVariant(QVariantMap{{QStringLiteral("sdp"), kSdp}}) << "offer" << false;
    QTest::newRow("empty") << QVariant(desc(QString(), QStringLiteral("offer"))) << "offer" << false;
    QTest::newRow("not SDP") << QVariant(desc(QStringLiteral("hello"), QStringLiteral("offer"))) << "offer" << false;
    QTest::newRow("no media line") << QVariant(desc(QStringLiteral("v=0\r\ns=-\r\n"), QStringLiteral("offer")))
                                   << "offer" << false;
    QTest::newRow("too many media lines") << QVariant(desc(nineLines, QStringLiteral("offer"))) << "offer" << false;
    QTest::newRow("too large") << QVariant(
        desc(kSdp + QString(CallInput::maxSdpBytes, QLatin1Char('a')), QStringLiteral("offer")))
                               << "offer" << false;
    QTest::newRow("NUL inside") << QVariant(desc(kSdp + QChar(0), QStringLiteral("offer"))) << "offer" << false;
}

void TestCallInput::description()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    const auto parsed = CallInput::description(value, expected);
    QCOMPARE(parsed.has_value(), ok);
    if (ok)
        QCOMPARE(parsed->sdp, kSdp);
}

void TestCallInput::candidate_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("ok");
    const QString line = QStringLiteral("candidate:1 1 udp 2130706431 192.0.2.1 5000 typ host");
    QTest::newRow("host") << QVariant(cand(line, QStringLiteral("0"), 0)) << true;
    QTest::newRow("index as JSON double") << QVariant(cand(line, QStringLiteral("1"), 1.0)) << true;
    QTest::newRow("no mid") << QVariant(cand(line, QVariant(), 0)) << true;
    QTest::newRow("index fraction") << QVariant(cand(line, QStringLiteral("0"), 0.5)) << false;
    QTest::newRow("index negative") << QVariant(cand(line, QStringLiteral("0"), -1)) << false;
    QTest::newRow("index beyond the media lines")
        << QVariant(cand(line, QStringLiteral("0"), CallInput::maxMLines)) << false;
    QTest::newRow("index a text") << QVariant(cand(line, QStringLiteral("0"), QStringLiteral("0"))) << false;
    QTest::newRow("index missing") << QVariant(QVariantMap{{QStringLiteral("candidate"), line}}) << false;
    QTest::newRow("not a candidate line")
        << QVariant(cand(QStringLiteral("a=fingerprint:x"), QStringLiteral("0"), 0)) << false;
    QTest::newRow("a second SDP line") << QVariant(
        cand(line + QStringLiteral("\r\na=ice-pwd:x"), QStringLiteral("0"), 0))
                                       << false;
    QTest::newRow("mid with a break") << QVariant(cand(line, QStringLiteral("0\r\nm=video"), 0)) << false;
    QTest::newRow("too long") << QVariant(
        cand(line + QString(CallInput::maxCandidateBytes, QLatin1Char('1')), QStringLiteral("0"), 0))
                              << false;
    QTest::newRow("line a number") << QVariant(cand(7, QStringLiteral("0"), 0)) << false;
    QTest::newRow("not a map") << QVariant(line) << false;
}

void TestCallInput::candidate()
{
    QFETCH(QVariant, value);
    QFETCH(bool, ok);
    QCOMPARE(CallInput::candidate(value).has_value(), ok);
}

void TestCallInput::turnAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("credential");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "turn:192.0.2.1:3478"
                           << "u"
                           << "p"
                           << "turn://u:p@192.0.2.1:3478";
    QTest::newRow("':' and '@' in the secrets") << "turn:relay.example:3478"
                                                << "a:b@c"
                                                << "p@ss:w%rd"
                                                << "turn://a%3Ab%40c:p%40ss%3Aw%25rd@relay.example:3478";
    QTest::newRow("'/' and '?' in the secrets") << "turn:relay.example:3478"
                                                << "u/1"
                                                << "x?y#z"
                                                << "turn://u%2F1:x%3Fy%23z@relay.example:3478";
    QTest::newRow("turns with transport") << "turns:relay.example:5349?transport=tcp"
                                          << "u"
                                          << "p"
                                          << "turns://u:p@relay.example:5349?transport=tcp";
    QTest::newRow("credentials in the setting are not taken") << "turn://old:secret@relay.example:3478"
                                                              << "u"
                                                              << "p"
                                                              << "turn://u:p@relay.example:3478";
    QTest::newRow("no user") << "turn:relay.example:3478"
                             << ""
                             << ""
                             << "turn://relay.example:3478";
    QTest::newRow("not a TURN server") << "stun:relay.example:3478"
                                       << "u"
                                       << "p"
                                       << "";
    QTest::newRow("empty") << ""
                           << "u"
                           << "p"
                           << "";
}

void TestCallInput::turnAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QString, credential);
    QFETCH(QString, expected);
    const IceConfig config{QStringLiteral("stun:192.0.2.1:3478"), url, user, credential};
    QCOMPARE(config.turnAddress(), expected);
}

void TestCallInput::describeHidesSecrets()
{
    const IceConfig config{QStringLiteral("stun:stun.example:3478"),
                           QStringLiteral("turn://old:hunter2@relay.example:3478"), QStringLiteral("relayuser"),
                           QStringLiteral("s3cr3t")};
    const QString line = config.describe();
    QVERIFY(line.contains(QLatin1String("relay.example:3478")));
    for (const char *secret : {"relayuser", "s3cr3t", "hunter2", "old"})
        QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
}

void TestCallInput::recordDataKeepsOrder()
{
    QCOMPARE(CallSignals::recordData(QStringLiteral("hang_up"), 75),
             QStringLiteral("{\"type\":\"hang_up\",\"seconds\":75}"));
    QCOMPARE(CallSignals::recordData(QStringLiteral("a\"b"), 0), QStringLiteral("{\"type\":\"a\\\"b\",\"seconds\":0}"));
}

void TestCallInput::decode_data()
{
    QTest::addColumn<QVariantMap>("message");
    QTest::addColumn<QString>("expected"); // empty: refused

    const QJsonObject sdp{{QStringLiteral("sdp"), kSdp}, {QStringLiteral("type"), QStringLiteral("offer")}};
    const QJsonObject answerSdp{{QStringLiteral("sdp"), kSdp}, {QStringLiteral("type"), QStringLiteral("answer")}};
    const QJsonObject cand{{QStringLiteral("candidate"), QStringLiteral("candidate:1 1 udp 1 192.0.2.1 5000 typ host")},
                           {QStringLiteral("sdpMid"), QStringLiteral("0")},
                           {QStringLiteral("sdpMLineIndex"), 1}};
    const auto act = [](const char *a) { return std::pair<QString, QJsonValue>{QStringLiteral("action"), QLatin1String(a)}; };
    const auto field = [](const char *k, const QJsonValue &v) { return std::pair<QString, QJsonValue>{QLatin1String(k), v}; };

    QTest::newRow("calling") << message(pay({field("type", "video"), act("calling")}))
                             << "calling peer=2 device=dev-b type=video";
    QTest::newRow("calling with a numeric id") << message(pay({field("type", "audio"), act("calling")}),
                                                          {{QStringLiteral("user_id"), 42}})
                                               << "calling peer=42 device=dev-b type=audio";
    QTest::newRow("calling without a device")
        << message(pay({field("type", "audio"), act("calling")}), {{QStringLiteral("client_md5"), QVariant()}}) << "";
    QTest::newRow("calling without a token") << message(pay({field("type", "audio"), act("calling")}),
                                                        {{QStringLiteral("uuid"), QVariant()}})
                                             << "";
    QTest::newRow("calling without its kind") << message(pay({act("calling")})) << "";
    QTest::newRow("kind a number") << message(pay({field("type", 1), act("calling")})) << "";
    QTest::newRow("ask") << message(pay({act("ask"), field("token", "t-9"), field("type", "audio")}))
                         << "ask peer=2 device=dev-b type=audio token=t-9";
    QTest::newRow("answer without a token") << message(pay({act("answer"), field("type", "audio")})) << "";
    QTest::newRow("ask with a numeric token") << message(pay({act("ask"), field("token", 9)})) << "";
    QTest::newRow("reply accepting") << message(pay({act("reply"), field("accept", true)}))
                                     << "reply peer=2 device=dev-b accept";
    QTest::newRow("reply refusing as a number") << message(pay({act("reply"), field("accept", 0)}))
                                                << "reply peer=2 device=dev-b refuse";
    QTest::newRow("reply without its answer") << message(pay({act("reply")})) << "";
    QTest::newRow("reply answering in text") << message(pay({act("reply"), field("accept", "true")})) << "";
    QTest::newRow("invite") << message(pay({act("offer"), field("type", "invite"), field("offer", sdp)}))
                            << "offer peer=2 device=dev-b type=invite sdp=offer";
    QTest::newRow("answer") << message(pay({act("offer"), field("type", "answer"), field("offer", answerSdp)}))
                            << "offer peer=2 device=dev-b type=answer sdp=answer";
    QTest::newRow("invite carrying an answer")
        << message(pay({act("offer"), field("type", "invite"), field("offer", answerSdp)})) << "";
    QTest::newRow("offer of another kind")
        << message(pay({act("offer"), field("type", "pranswer"), field("offer", answerSdp)})) << "";
    QTest::newRow("offer without a description") << message(pay({act("offer"), field("type", "invite")})) << "";
    QTest::newRow("candidate") << message(pay({field("type", "local"), act("candidate"), field("candidate", cand)}))
                               << "candidate peer=2 device=dev-b type=local line=1";
    QTest::newRow("candidate of no connection")
        << message(pay({field("type", "remote"), act("candidate"), field("candidate", cand)})) << "";
    QTest::newRow("candidate as a text")
        << message(pay({field("type", "peer"), act("candidate"), field("candidate", cand.value(QStringLiteral("candidate")))})) << "";
    QTest::newRow("hang-up") << message(pay({act("hang_up")})) << "hang_up peer=2 device=dev-b";
    QTest::newRow("cancel with its reason") << message(pay({field("type", "busy"), act("cancel")}))
                                            << "cancel peer=2 device=dev-b type=busy";
    QTest::newRow("unknown action") << message(pay({act("dance")})) << "";
    QTest::newRow("action a number") << message(pay({field("action", 3)})) << "";
    QTest::newRow("payload not JSON")
        << message({}, {{QStringLiteral("data"), QStringLiteral("{\"action\":")}}) << "";
    QTest::newRow("payload an array") << message({}, {{QStringLiteral("data"), QStringLiteral("[1]")}}) << "";
    QTest::newRow("payload an object, not a text")
        << message({}, {{QStringLiteral("data"), QVariantMap{{QStringLiteral("action"), QStringLiteral("hang_up")}}}})
        << "";
}

void TestCallInput::decode()
{
    QFETCH(QVariantMap, message);
    QFETCH(QString, expected);
    const std::optional<CallSignal> signal = CallSignal::decode(message);
    QCOMPARE(signal ? describe(*signal) : QString(), expected);
    if (signal)
        QCOMPARE(signal->peer.name, QStringLiteral("bob"));
}

void TestCallInput::durationText_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("7 s") << 7 << "00:07";
    QTest::newRow("750 s") << 750 << "12:30";
    QTest::newRow("100 min 5 s") << 6005 << "100:05";
    QTest::newRow("none") << 0 << "00:00";
}

void TestCallInput::durationText()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(VymCall::durationText(seconds), text);
}

QTEST_GUILESS_MAIN(TestCallInput)
#include "tst_callinput.moc"
