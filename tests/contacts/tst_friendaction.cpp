// The friend list refresh against the local service: the table follows the service's
// list in one transaction, entries without "user_id" are skipped, a failed fetch or a
// 401 changes nothing, and an answer overtaken by a newer refresh is not applied.

#include "EngineFixture.h"

#include "messaging/model/ContactModel.h"
#include "contacts/ContactListModel_p.h"
#include "contacts/FriendAction.h"
#include "core/Session.h"

#include <QtTest>

using namespace enginetest;

namespace {

QStringList storedIds()
{
    QStringList out;
    for (const QVariantMap &r : rows(QStringLiteral("SELECT user_id FROM contact ORDER BY id")))
        out << r.value(QStringLiteral("user_id")).toString();
    return out;
}

QStringList publishedIds()
{
    QStringList out;
    for (const Contact &c : ContactListModel::instance()->contacts())
        out << c.userId;
    return out;
}

} // namespace

class TestFriendAction : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;

    void scriptList(int status, const QJsonObject &body)
    {
        LocalService::ScriptedReply r;
        r.path = QStringLiteral("/api/v1/user/friend/list");
        r.method = QStringLiteral("GET");
        r.status = status;
        r.body = body;
        e.f.service.scriptReply(r);
    }

    bool refresh()
    {
        try {
            dbtest::run(FriendAction::updateList());
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
    }

    void init()
    {
        FriendAction::resetForTest();
        // The 401 case ends the session: sign in again.
        if (LocalStorage::get(QStringLiteral("token")).toString().isEmpty() || !refresh())
            QVERIFY(e.signInAlice());
        QVERIFY(refresh()); // the seed: bob, carol, dave
        QCOMPARE(storedIds(), (QStringList{kBob, kCarol, QStringLiteral("4")}));
        QCOMPARE(publishedIds(), storedIds());
    }

    void updateList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("after");
        const QJsonObject empty{{"status", "success"}, {"message", ""}, {"data", QJsonArray()}};
        const QJsonObject missing{{"status", "success"}, {"message", ""}};
        const QJsonObject some{
            {"status", "success"},
            {"message", ""},
            {"data", QJsonArray{QJsonObject{{"name", "no id"}}, QJsonObject{{"user_id", "9"}, {"name", "Nine"}},
                                QJsonObject{{"user_id", "9"}, {"name", "Nine again"}},
                                QJsonObject{{"user_id", "2"}, {"name", "Bob"}, {"user_nick", QJsonValue()}}}}};
        const QJsonObject failed{{"status", "error"}, {"message", "broken"}};
        QTest::newRow("an empty list empties the table") << 200 << empty << true << QStringList{};
        QTest::newRow("no data counts as empty") << 200 << missing << true << QStringList{};
        QTest::newRow("entries without user_id skipped, repeats kept once")
            << 200 << some << true << QStringList{"9", kBob};
        QTest::newRow("a failed fetch changes nothing") << 500 << failed << false << QStringList{kBob, kCarol, "4"};
        QTest::newRow("a 401 changes nothing") << 401 << failed << false << QStringList{kBob, kCarol, "4"};
    }

    void updateList()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, after);
        scriptList(status, body);
        QCOMPARE(refresh(), ok);
        QCOMPARE(storedIds(), after);
        QCOMPARE(publishedIds(), after);
    }

    // Two refreshes in flight: the one started last decides, whichever answer comes first.
    void onlyTheNewestRefreshApplies()
    {
        scriptList(200, {{"status", "success"},
                         {"message", ""},
                         {"data", QJsonArray{QJsonObject{{"user_id", "7"}, {"name", "stale"}}}}});
        QStringList everPublished;
        const auto c = QObject::connect(ContactListModel::instance(), &ContactListModel::contactsChanged,
                                        [&everPublished] { everPublished << publishedIds(); });
        std::optional<bool> first, second;
        auto run = [](std::optional<bool> *done) -> QCoro::Task<> {
            try {
                co_await FriendAction::updateList();
                *done = true;
            } catch (...) {
                *done = false;
            }
        };
        run(&first);
        run(&second); // answered by the service's real list
        QTRY_VERIFY(first.has_value() && second.has_value());
        QObject::disconnect(c);
        QCOMPARE(storedIds(), (QStringList{kBob, kCarol, QStringLiteral("4")}));
        // The overtaken answer was never applied, not even for a moment.
        QVERIFY(!everPublished.contains(QStringLiteral("7")));
    }

    // A refresh that fails halfway leaves the whole table as it was.
    void replacingIsAllOrNothing()
    {
        QVERIFY(dbtest::run(
                    ImDb::query(QStringLiteral("CREATE TRIGGER no_nine BEFORE INSERT ON contact WHEN NEW.user_id = '9' "
                                               "BEGIN SELECT RAISE(ABORT, 'refused'); END")))
                    .isEmpty());
        bool threw = false;
        try {
            dbtest::run(ContactModel().replaceAll(Contact::listFromJson({QVariantMap{{"user_id", "8"}}, QVariantMap{{"user_id", "9"}}})));
        } catch (const DbError &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(storedIds(), (QStringList{kBob, kCarol, QStringLiteral("4")}));
        dbtest::run(ImDb::query(QStringLiteral("DROP TRIGGER no_nine")));
    }

    // The session ends while a refresh waits for the service: the list empties and the
    // answer, which belongs to the ended session, is never published.
    void endedSessionPublishesNothing()
    {
        std::optional<bool> done;
        auto run = [](std::optional<bool> *finished) -> QCoro::Task<> {
            try {
                co_await FriendAction::updateList();
                *finished = true;
            } catch (...) {
                *finished = false;
            }
        };
        run(&done);
        Session::advance();
        FriendAction::forgetList();
        QVERIFY(publishedIds().isEmpty());
        QTRY_VERIFY(done.has_value());
        QVERIFY(publishedIds().isEmpty());
        QCoro::waitFor(FriendAction::queryList());
        QCOMPARE(publishedIds(), storedIds());
    }
};

QTEST_MAIN(TestFriendAction)
#include "tst_friendaction.moc"
