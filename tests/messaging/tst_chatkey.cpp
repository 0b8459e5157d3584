// The chat key and the group test, on every kind of map that names a conversation, and
// the same for what an open chat's info reads of the map.

#include "messaging/ChatKey.h"
#include "messaging/db/Records.h"

#include <QtTest>

class TestChatKey : public QObject
{
    Q_OBJECT

private slots:
    void chatKey_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("group");
        // The info's key where it differs: the info takes no "id" for the user.
        QTest::addColumn<QString>("infoKey");
        QTest::newRow("group, empty user")
            << QVariantMap{{"group_id", "7"}, {"user_id", ""}} << "7_" << true << QString();
        QTest::newRow("user only") << QVariantMap{{"user_id", "42"}} << "_42" << false << QString();
        QTest::newRow("id stands in for user") << QVariantMap{{"id", "42"}} << "_42" << false << "_";
        QTest::newRow("user wins over id")
            << QVariantMap{{"user_id", "42"}, {"id", "9"}} << "_42" << false << QString();
        QTest::newRow("empty user does not fall back to id")
            << QVariantMap{{"group_id", "7"}, {"user_id", ""}, {"id", "311"}} << "7_" << true << QString();
        QTest::newRow("numbers as text")
            << QVariantMap{{"group_id", 7}, {"user_id", 42.0}} << "7_42" << true << QString();
        QTest::newRow("uuid only") << QVariantMap{{"uuid", "abc"}} << "abc" << false << QString();
        QTest::newRow("ids win over uuid")
            << QVariantMap{{"user_id", "42"}, {"uuid", "abc"}} << "_42" << false << QString();
        QTest::newRow("empty ids give uuid")
            << QVariantMap{{"user_id", ""}, {"group_id", ""}, {"uuid", "abc"}} << "abc" << false << QString();
        QTest::newRow("empty map") << QVariantMap{} << "_" << false << QString();
        QTest::newRow("empty group id")
            << QVariantMap{{"group_id", ""}, {"user_id", "42"}} << "_42" << false << QString();
        QTest::newRow("null group id")
            << QVariantMap{{"group_id", QVariant()}, {"user_id", "42"}} << "_42" << false << QString();
    }
    void chatKey()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, key);
        QFETCH(bool, group);
        QFETCH(QString, infoKey);
        QCOMPARE(ChatKey::of(map), key);
        QCOMPARE(ChatKey::isGroup(map), group);
        const ChatFacts facts = ChatFacts::fromJson(map);
        QCOMPARE(facts.key(), infoKey.isNull() ? key : infoKey);
        QCOMPARE(facts.isGroup(), group);
        // The conversation the info names carries the same key.
        QCOMPARE(facts.chat()->uuid, facts.key());
    }
};

QTEST_GUILESS_MAIN(TestChatKey)
#include "tst_chatkey.moc"
