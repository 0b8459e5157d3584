// The two seeds: the demo seed's messages wait for their parties at the first sign-in,
// and the paging seed has enough of everything for more than one page.
#include "crypto/Envelope.h"
#include "ServiceFixture.h"

#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTest>

namespace {

// Both seeds use this password for the accounts signed in here, alice in the demo seed and user001
// in the paging seed.
const QString kPassword = QStringLiteral("demo1234");

// Fetches what is queued for the session's user and opens the envelope with that session's private
// key, so client and session must belong to the same login. A status other than 200 gives an empty
// array, which callers notice as a wrong size.
QJsonArray catchUp(ServiceClient &client, const ServiceSession &session)
{
    const ServiceReply reply = client.get(QStringLiteral("/api/v1/user/chat/message"));
    if (reply.status != 200)
        return {};
    return QJsonDocument::fromJson(Envelope::open(reply.data().toObject(), session.privatePem)).array();
}

} // namespace

class TestSeeds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots in this order and takes a slot ending in _data as the row
    // table of the slot it is named after.
    void demoSeedHasConversations();
    void pagingSeed();
    void badMessages_data();
    void badMessages();
};

void TestSeeds::demoSeedHasConversations()
{
    ServiceFixture f;
    // The flag has to be set before start(), which loads the seed.
    f.withSeedMessages = true;
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
    // Each message is queued once for each party: Alice is in five chats with Bob and
    // Carol and three group messages; Dave wrote one to Carol.
    QCOMPARE(f.service.queuedCount(QStringLiteral("1")), 8);
    // A message also waits for its own sender, so the 4 fits three group messages plus the one
    // Dave wrote.
    QCOMPARE(f.service.queuedCount(QStringLiteral("4")), 4);
    QCOMPARE(f.service.queuedCount(QStringLiteral("5")), 0);

    ServiceClient alice(f);
    const ServiceSession session = alice.login(QStringLiteral("alice"), kPassword);
    QVERIFY(session.isValid());
    const QJsonArray items = catchUp(alice, session);
    QCOMPARE(items.size(), 8);
    QSet<QString> conversations;
    // Starts null, so the first non-empty time already compares greater. The times are compared as
    // text, which relies on a format whose text order is also time order.
    QString lastTime;
    for (const QJsonValue &v : items) {
        const QJsonObject m = v.toObject();
        QCOMPARE(m.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
        QVERIFY(!m.value(QStringLiteral("data")).toString().isEmpty());
        QVERIFY(!m.value(QStringLiteral("uuid")).toString().isEmpty());
        QVERIFY(m.value(QStringLiteral("time")).toString() > lastTime); // oldest first, none at the same time
        lastTime = m.value(QStringLiteral("time")).toString();
        const QString group = m.value(QStringLiteral("group_id")).toString();
        // The prefix keeps a user and a group with the same id apart in the set.
        conversations << (group.isEmpty() ? QStringLiteral("user ") + m.value(QStringLiteral("user_id")).toString()
                                          : QStringLiteral("group ") + group);
    }
    QCOMPARE(conversations, (QSet<QString>{"user 2", "user 3", "group 1001"}));
    // Her own message is hers (no sender), Bob's names him.
    QCOMPARE(items[0].toObject().value(QStringLiteral("send_user_id")).toString(), QStringLiteral("2"));
    QCOMPARE(items[1].toObject().value(QStringLiteral("send_user_id")).toString(), QString());
    // For her own message user_id still names the other side, so both directions of a chat fall
    // under the same "user 2" key.
    QCOMPARE(items[1].toObject().value(QStringLiteral("user_id")).toString(), QStringLiteral("2"));
}

void TestSeeds::pagingSeed()
{
    ServiceFixture f;
    LocalService::Options o;
    o.seedFile = QStringLiteral(KAVREL_PAGING_SEED);
    QVERIFY2(f.start(o), qPrintable(f.service.errorString()));
    ServiceClient client(f);
    QVERIFY(client.login(QStringLiteral("user001"), kPassword).isValid());

    QCOMPARE(client.get(QStringLiteral("/api/v1/user/friend/list")).data().toArray().size(), 119);
    // Page 2 at 40 a page holds what is left of 50 members: 50 - 40 = 10. The total in meta counts
    // the whole list, not the page.
    const ServiceReply members = client.get(QStringLiteral("/api/v1/user/chat/group_members"),
                                            QUrlQuery{{"group_id", "2001"}, {"page", "2"}, {"pagesize", "40"}});
    QCOMPARE(members.status, 200);
    QCOMPARE(members.data().toArray().size(), 10);
    QCOMPARE(members.json.value(QStringLiteral("meta")).toObject().value(QStringLiteral("total")).toInt(), 50);
    // Two full pages of 20 leave 41 - 40 = 1 notice for page 3.
    const ServiceReply notices = client.get(QStringLiteral("/api/v1/user/notify/list"),
                                            QUrlQuery{{"page", "3"}, {"pagesize", "20"}});
    QCOMPARE(notices.data().toArray().size(), 1);
    QCOMPARE(notices.json.value(QStringLiteral("meta")).toObject().value(QStringLiteral("total")).toInt(), 41);
    QCOMPARE(client.get(QStringLiteral("/api/v1/user/mp/commonly")).data().toArray().size(), 41);
}

// Each row is a messages value that start() must refuse. The ids refer to the demo seed, so
// changing its users or groups can change which rule a row breaks.
void TestSeeds::badMessages_data()
{
    QTest::addColumn<QByteArray>("messages");
    QTest::newRow("not a list") << QByteArray("{}");
    QTest::newRow("unknown sender") << QByteArray(R"([{"from": "99", "to": "1", "data": "x"}])");
    QTest::newRow("to oneself") << QByteArray(R"([{"from": "1", "to": "1", "data": "x"}])");
    QTest::newRow("unknown receiver") << QByteArray(R"([{"from": "1", "to": "99", "data": "x"}])");
    QTest::newRow("no content") << QByteArray(R"([{"from": "1", "to": "2"}])");
    QTest::newRow("not in the group") << QByteArray(R"([{"from": "5", "group_id": "1001", "data": "x"}])");
    // A message goes either to a user or to a group, and naming both is refused even though each
    // would do alone.
    QTest::newRow("group and receiver") << QByteArray(R"([{"from": "1", "to": "2", "group_id": "1001", "data": "x"}])");
}

// Only the messages of the working demo seed are replaced, so a refusal can be put down to the row
// under test.
void TestSeeds::badMessages()
{
    QFETCH(QByteArray, messages);
    QFile demo(ServiceFixture::demoSeedPath());
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    // Wrapping the row in an object lets a list and a non-list be taken out the same way, as one
    // QJsonValue. The insert replaces any messages already in the seed.
    seed.insert(QStringLiteral("messages"), QJsonDocument::fromJson("{\"v\":" + messages + "}").object().value("v"));
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(QJsonDocument(seed).toJson());
    // Closing flushes the text so that the service can read it by name. The file itself stays
    // until the QTemporaryFile goes out of scope, after start() has run.
    file.close();

    ServiceFixture f;
    f.withSeedMessages = true;
    LocalService::Options o;
    o.seedFile = file.fileName();
    QVERIFY(!f.start(o));
    // The error has to name the messages, otherwise a failure for some unrelated reason would
    // pass.
    QVERIFY2(f.service.errorString().contains(QLatin1String("messages")), qPrintable(f.service.errorString()));
}

QTEST_GUILESS_MAIN(TestSeeds)
#include "tst_seeds.moc"
