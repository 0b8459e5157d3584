// Who may change a group: the service itself refuses what a member's role does not allow,
// whatever a client shows, and a refused call leaves the group as it was.
#include "ServiceFixture.h"

#include <QJsonArray>
#include <QTest>

namespace {

// Each row sends one group request as a chosen user and checks two things: the HTTP status of the
// reply, and one value that Alice reads from the group afterwards. The rows give user, method,
// path, fields, status, probe and expected text, and one test body runs them in that order of use.
// Expected values are written against the demo data, so every row relies on its own freshly
// started fixture and not on the rows before it.
const QString kPassword = QStringLiteral("demo1234");
// The demo team: Alice owns it, Bob administers, Carol and Dave are members; Erin is outside.
const QString kGroup = QStringLiteral("1001");
// Ends in a slash because call names are appended to it directly.
const QString kChat = QStringLiteral("/api/v1/user/chat/");

// Finds one member record by scanning the list as the given client sees it. An unknown id gives an
// empty object, whose keys later read as empty text; no row expects empty text, so a missing
// member fails the row.
QJsonObject memberOf(ServiceClient &client, const QString &userId)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("group_id"), kGroup);
    q.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    q.addQueryItem(QStringLiteral("pagesize"), QStringLiteral("40"));
    // The id is compared as a JSON string. A numeric user_id would turn into empty text here and
    // match nobody.
    for (const QJsonValue &v : client.get(kChat + QStringLiteral("group_members"), q).data().toArray())
        if (v.toObject().value(QStringLiteral("user_id")).toString() == userId)
            return v.toObject();
    return {};
}

} // namespace

class TestGroupRights : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the two slots by name: the one ending in _data fills the table, then the other
    // runs once for each row.
    void rights_data();
    void rights();
};

void TestGroupRights::rights_data()
{
    QTest::addColumn<QString>("user");
    // Values are streamed in the order the columns are added, and their types must match. A bare
    // literal is stored as a QString, which is why the rows spell out QByteArray for the method.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<ServiceClient::Fields>("fields");
    QTest::addColumn<int>("status");
    // What alice's view of the group shows afterwards: a key of the group record, or
    // "member:<id>:<key>" of a member record, and its value as text.
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");

    // Shared by the group-wide rename and by Carol's personal title, so those rows differ only in
    // user and path.
    const ServiceClient::Fields rename{{"id", kGroup}, {"title", "Renamed"}};
    QTest::newRow("creator renames") << "alice" << QByteArray("POST") << kChat + "update_group_name" << rename << 200
                                     << "title"
                                     << "Renamed";
    QTest::newRow("administrator renames")
        << "bob" << QByteArray("POST") << kChat + "update_group_name" << rename << 200 << "title"
        << "Renamed";
    // Expects the demo title although two earlier rows rename the group, which holds only if no
    // state carries over between rows.
    QTest::newRow("member may not rename")
        << "carol" << QByteArray("POST") << kChat + "update_group_name" << rename << 403 << "title"
        << "Kavrel Team";
    QTest::newRow("outsider may not rename")
        << "erin" << QByteArray("POST") << kChat + "update_group_name" << rename << 403 << "title"
        << "Kavrel Team";
    // Succeeds with 200, yet Alice still reads the old title: the name is stored for Carol alone.
    QTest::newRow("member names it for themselves only")
        << "carol" << QByteArray("POST") << kChat + "title" << rename << 200 << "title"
        << "Kavrel Team";

    const ServiceClient::Fields muteAll{{"id", kGroup}, {"value", "true"}};
    QTest::newRow("administrator mutes the group")
        << "bob" << QByteArray("POST") << kChat + "stop_chat" << muteAll << 200 << "stop_chat"
        << "true";
    QTest::newRow("member may not mute the group")
        << "carol" << QByteArray("POST") << kChat + "stop_chat" << muteAll << 403 << "stop_chat"
        << "false";
    QTest::newRow("member may not switch invitations")
        << "dave" << QByteArray("POST") << kChat + "allow_invite"
        << ServiceClient::Fields{{"id", kGroup}, {"value", "false"}} << 403 << "allow_invite"
        << "true";
    QTest::newRow("a member's own switch is theirs")
        << "carol" << QByteArray("POST") << kChat + "is_top" << ServiceClient::Fields{{"id", kGroup}, {"value", "true"}}
        << 200 << "is_top"
        << "false"; // alice's own is_top stays

    // Members are addressed by id: 1 is the creator, 2 is Bob and 3 is Carol.
    const ServiceClient::Fields carol{{"group_id", kGroup}, {"user_id", "3"}};
    QTest::newRow("creator appoints") << "alice" << QByteArray("PUT") << kChat + "set_group_admin" << carol << 200
                                      << "member:3:is_admin"
                                      << "true";
    QTest::newRow("administrator may not appoint")
        << "bob" << QByteArray("PUT") << kChat + "set_group_admin" << carol << 403 << "member:3:is_admin"
        << "false";
    QTest::newRow("administrator may not revoke")
        << "bob" << QByteArray("PUT") << kChat + "cancel_group_admin"
        << ServiceClient::Fields{{"group_id", kGroup}, {"user_id", "2"}} << 403 << "member:2:is_admin"
        << "true";
    // Even the creator's own request is refused, and the probe checks that is_creator is still
    // set.
    QTest::newRow("nobody revokes the creator")
        << "alice" << QByteArray("PUT") << kChat + "cancel_group_admin"
        << ServiceClient::Fields{{"group_id", kGroup}, {"user_id", "1"}} << 403 << "member:1:is_creator"
        << "true";

    QTest::newRow("administrator mutes a member")
        << "bob" << QByteArray("POST") << kChat + "member_stop_chat"
        << ServiceClient::Fields{{"id", kGroup}, {"user_id", "3"}, {"value", "true"}} << 200 << "member:3:stop_chat"
        << "true";
    QTest::newRow("member may not mute a member")
        << "dave" << QByteArray("POST") << kChat + "member_stop_chat"
        << ServiceClient::Fields{{"id", kGroup}, {"user_id", "3"}, {"value", "true"}} << 403 << "member:3:stop_chat"
        << "false";
    QTest::newRow("administrator may not mute the creator")
        << "bob" << QByteArray("POST") << kChat + "member_stop_chat"
        << ServiceClient::Fields{{"id", kGroup}, {"user_id", "1"}, {"value", "true"}} << 403 << "member:1:stop_chat"
        << "false";

    QTest::newRow("administrator removes a member")
        << "bob" << QByteArray("DELETE") << kChat + "group_member"
        << ServiceClient::Fields{{"group_id", kGroup}, {"members", "4"}} << 200 << "member_count"
        << "3";
    QTest::newRow("member may not remove")
        << "carol" << QByteArray("DELETE") << kChat + "group_member"
        << ServiceClient::Fields{{"group_id", kGroup}, {"members", "4"}} << 403 << "member_count"
        << "4";
    // Bob may remove others, so this is answered with 400 as a bad request, not with 403 as a
    // missing right.
    QTest::newRow("removing oneself is refused")
        << "bob" << QByteArray("DELETE") << kChat + "group_member"
        << ServiceClient::Fields{{"group_id", kGroup}, {"members", "2"}} << 400 << "member_count"
        << "4";
    // The members key is repeated to send two ids in one call. Removing 4 alone would succeed and
    // leave 3 members; a count still at 4 shows that the refusal of 1 also held back the permitted
    // removal.
    QTest::newRow("nobody removes the creator, all or nothing")
        << "bob" << QByteArray("DELETE") << kChat + "group_member"
        << ServiceClient::Fields{{"group_id", kGroup}, {"members", "4"}, {"members", "1"}} << 403 << "member_count"
        << "4";

    QTest::newRow("administrator may not dissolve")
        << "bob" << QByteArray("PUT") << kChat + "stop_group/" + kGroup << ServiceClient::Fields{} << 403 << "is_stop"
        << "false";
    // The group id is part of the path here, so the fields are empty. The record must stay
    // readable to Alice after dissolving, since the probe fetches it again.
    QTest::newRow("creator dissolves") << "alice" << QByteArray("PUT") << kChat + "stop_group/" + kGroup
                                       << ServiceClient::Fields{} << 200 << "is_stop"
                                       << "true";
    QTest::newRow("creator may not just leave") << "alice" << QByteArray("PUT") << kChat + "out_group/" + kGroup
                                                << ServiceClient::Fields{} << 400 << "member_count"
                                                << "4";
    QTest::newRow("member leaves") << "dave" << QByteArray("PUT") << kChat + "out_group/" + kGroup
                                   << ServiceClient::Fields{} << 200 << "member_count"
                                   << "3";
}

// Performs the row's call as its user, then reads the result through a separate login as Alice,
// even when she was the one acting. A failed check returns at once, so the probe is read only
// after the status has matched.
void TestGroupRights::rights()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(ServiceClient::Fields, fields);
    QFETCH(int, status);
    QFETCH(QString, probe);
    QFETCH(QString, expected);

    ServiceFixture f;
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
    ServiceClient actor(f);
    QVERIFY(actor.login(user, kPassword).isValid());
    const ServiceReply reply = actor.call(method, path, fields);
    // Compared inside QVERIFY2 so that a mismatch prints the reply body, which QCOMPARE would not
    // show.
    QVERIFY2(reply.status == status, reply.body.constData());

    ServiceClient alice(f);
    QVERIFY(alice.login(QStringLiteral("alice"), kPassword).isValid());
    QJsonValue value;
    if (probe.startsWith(QLatin1String("member:"))) {
        // "member:3:is_admin" splits into "member", "3" and "is_admin"; the id picks the record
        // and the last part its key. A probe with this prefix needs all three parts, as they are
        // indexed without a check.
        const QStringList parts = probe.split(QLatin1Char(':'));
        value = memberOf(alice, parts[1]).value(parts[2]);
    } else {
        value = alice.get(kChat + QStringLiteral("group/") + kGroup).data().toObject().value(probe);
    }
    // Brings JSON types to the text used in the table: a boolean becomes "true" or "false", and a
    // count of 3 becomes "3". A missing key becomes empty text.
    const QString shown = value.isBool()     ? (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                          : value.isDouble() ? QString::number(value.toInt())
                                             : value.toString();
    QCOMPARE(shown, expected);
}

// Runs the tests on a core application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestGroupRights)
#include "tst_group_rights.moc"
