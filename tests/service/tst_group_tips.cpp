// The tips a group's members get when someone joins, is removed, is made or unmade an
// administrator, or is muted; a call that changes nothing sends none.
#include "ServiceFixture.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The watcher and the callers in each row sign in with this one password.
const QString kPassword = QStringLiteral("demo1234");
const QString kGroup = QStringLiteral("1001"); // the demo team: Alice owns it, Bob administers, Carol and Dave

// One REST request of a row. tips() signs in afresh as user before sending it, so the calls of a
// row can come from different people.
struct Call
{
    QString user;
    QByteArray method;
    QString path;
    ServiceClient::Fields fields;
};

// The data field is itself a string of JSON, so it is parsed a second time. A missing field or
// text that does not parse gives an empty object, and the comparisons in tips() then fail on empty
// strings.
QJsonObject tipContent(const QJsonObject &message)
{
    return QJsonDocument::fromJson(message.value(QStringLiteral("data")).toString().toUtf8()).object();
}

// Reads a parameter given either as an object with a text field or as a bare string. A missing one
// gives an empty string, which is what the "joins" row expects for members.
QString paramText(const QJsonObject &params, const QString &name)
{
    const QJsonValue v = params.value(name);
    return v.isObject() ? v.toObject().value(QStringLiteral("text")).toString() : v.toString();
}

} // namespace

// Lets QList<Call> travel through the QVariant behind addColumn() and QFETCH. The macro has to
// stand outside the unnamed namespace although Call lives in it.
Q_DECLARE_METATYPE(QList<Call>)

class TestGroupTips : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tips_data();
    void tips();
};

void TestGroupTips::tips_data()
{
    QTest::addColumn<QList<Call>>("calls"); // the last one is the one the tip is about
    QTest::addColumn<QString>("watcher");   // whose socket looks for the tip
    QTest::addColumn<QString>("text");      // empty: no tip at all
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("members");
    QTest::addColumn<int>("status"); // of the last call

    const QString team = QStringLiteral("/api/v1/user/chat/");
    // Shared by two rows: "muted" checks its tip, while in "unmuted" it only sets the scene. Value
    // 1 mutes and 0 lifts the mute.
    const Call muteCarol{"alice",
                         "POST",
                         team + "member_stop_chat",
                         {{"id", kGroup}, {"user_id", "3"}, {"value", "1"}}};
    QTest::newRow("joins") << QList<Call>{{"erin", "PUT", team + "join_group/" + kGroup, {}}} << "carol"
                           << "%name% 加入了群聊"
                           << "Erin Liu" << QString() << 200;
    const Call removeDave{"alice", "DELETE", team + "group_member", {{"group_id", kGroup}, {"members", "4"}}};
    QTest::newRow("removed") << QList<Call>{removeDave} << "carol"
                             << "%name% 将 %members% 移出了群聊"
                             << "Alice Chen"
                             << "Dave Zhang" << 200;
    // Dave is out of the group once the call succeeds, yet his socket must still get the tip about
    // his own removal.
    QTest::newRow("removed, as the removed see it") << QList<Call>{removeDave} << "dave"
                                                    << "%name% 将 %members% 移出了群聊"
                                                    << "Alice Chen"
                                                    << "Dave Zhang" << 200;
    QTest::newRow("made administrator")
        << QList<Call>{{"alice", "PUT", team + "set_group_admin", {{"group_id", kGroup}, {"user_id", "3"}}}} << "dave"
        << "%name% 将 %members% 设为管理员"
        << "Alice Chen"
        << "Carol Wang" << 200;
    QTest::newRow("unmade administrator")
        << QList<Call>{{"alice", "PUT", team + "cancel_group_admin", {{"group_id", kGroup}, {"user_id", "2"}}}}
        << "carol"
        << "%name% 取消了 %members% 的管理员身份"
        << "Alice Chen"
        << "Bob Li" << 200;
    QTest::newRow("muted") << QList<Call>{muteCarol} << "carol"
                           << "%name% 禁止 %members% 发言"
                           << "Alice Chen"
                           << "Carol Wang" << 200;
    QTest::newRow("unmuted")
        << QList<Call>{muteCarol,
                       {"bob", "POST", team + "member_stop_chat", {{"id", kGroup}, {"user_id", "3"}, {"value", "0"}}}}
        << "dave"
        << "%name% 解除了 %members% 的禁言"
        << "Bob Li"
        << "Carol Wang" << 200;
    // Bob already administers, so the call succeeds with 200 but changes nothing.
    QTest::newRow("already an administrator")
        << QList<Call>{{"alice", "PUT", team + "set_group_admin", {{"group_id", kGroup}, {"user_id", "2"}}}} << "carol"
        << QString() << QString() << QString() << 200;
    QTest::newRow("not muted, unmuted")
        << QList<Call>{{"alice", "POST", team + "member_stop_chat", {{"id", kGroup}, {"user_id", "3"}, {"value", "0"}}}}
        << "carol" << QString() << QString() << QString() << 200;
    // Carol is an ordinary member: she gets 403, and Dave, whom she tried to remove, must not hear
    // of it.
    QTest::newRow("refused removal")
        << QList<Call>{{"carol", "DELETE", team + "group_member", {{"group_id", kGroup}, {"members", "4"}}}} << "dave"
        << QString() << QString() << QString() << 403;
}

void TestGroupTips::tips()
{
    QFETCH(QList<Call>, calls);
    QFETCH(QString, watcher);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, members);
    QFETCH(int, status);

    // A new service per row, so a mute or a removal in one row does not reach the next.
    ServiceFixture f;
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
    ServiceClient watcherRest(f);
    const ServiceSession session = watcherRest.login(watcher, kPassword);
    QVERIFY(session.isValid());
    // The watcher subscribes before the calls are made, so the tips come in as live frames.
    PushClient push(f, session);
    QVERIFY(push.open() && push.subscribe());

    for (qsizetype i = 0; i < calls.size(); ++i) {
        ServiceClient client(f);
        QVERIFY(client.login(calls[i].user, kPassword).isValid());
        const ServiceReply reply = client.call(calls[i].method, calls[i].path, calls[i].fields);
        // Calls that only prepare must succeed with 200; the status column applies to the last
        // one.
        const bool last = i + 1 == calls.size();
        QVERIFY2(reply.status == (last ? status : 200), reply.body.constData());
        if (!last) {
            QVERIFY(push.sync());
            push.skipReceived();
        }
    }

    // Catch up with the socket before counting: in the rows that expect no tip, one still on its
    // way would go unnoticed.
    QVERIFY(push.sync());
    QList<QJsonObject> tips;
    for (const QJsonObject &frame : std::as_const(push.frames)) {
        const QJsonObject d = frame.value(QStringLiteral("data")).toObject();
        if (d.value(QStringLiteral("type")).toString() == QLatin1String("tip")
            && d.value(QStringLiteral("group_id")).toString() == kGroup)
            tips << d;
    }
    if (text.isEmpty()) {
        QCOMPARE(tips.size(), 0);
        return;
    }
    // The row "unmuted" makes 2 calls and so needs 2 tips here: push.frames must still hold the
    // first one after skipReceived(). The last tip is the one compared.
    QCOMPARE(tips.size(), calls.size()); // one per change
    const QJsonObject content = tipContent(tips.last());
    QCOMPARE(content.value(QStringLiteral("text")).toString(), text);
    const QJsonObject params = content.value(QStringLiteral("params")).toObject();
    QCOMPARE(paramText(params, QStringLiteral("name")), name);
    QCOMPARE(paramText(params, QStringLiteral("members")), members);
    // A tip carries no sender; who acted is told by the name parameter alone.
    QCOMPARE(tips.last().value(QStringLiteral("send_user_id")).toString(), QString());
}

QTEST_GUILESS_MAIN(TestGroupTips)
#include "tst_group_tips.moc"
