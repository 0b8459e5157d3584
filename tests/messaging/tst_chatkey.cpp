// The chat key and the group test, on every kind of map that names a conversation.

#include "messaging/ChatLogic.h"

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
        QTest::newRow("group, empty user") << QVariantMap{{"group_id", "7"}, {"user_id", ""}} << "7_" << true;
        QTest::newRow("user only") << QVariantMap{{"user_id", "42"}} << "_42" << false;
        QTest::newRow("id stands in for user") << QVariantMap{{"id", "42"}} << "_42" << false;
        QTest::newRow("user wins over id") << QVariantMap{{"user_id", "42"}, {"id", "9"}} << "_42" << false;
        QTest::newRow("empty user does not fall back to id")
            << QVariantMap{{"group_id", "7"}, {"user_id", ""}, {"id", "311"}} << "7_" << true;
        QTest::newRow("numbers as text") << QVariantMap{{"group_id", 7}, {"user_id", 42.0}} << "7_42" << true;
        QTest::newRow("uuid only") << QVariantMap{{"uuid", "abc"}} << "abc" << false;
        QTest::newRow("ids win over uuid") << QVariantMap{{"user_id", "42"}, {"uuid", "abc"}} << "_42" << false;
        QTest::newRow("empty ids give uuid")
            << QVariantMap{{"user_id", ""}, {"group_id", ""}, {"uuid", "abc"}} << "abc" << false;
        QTest::newRow("empty map") << QVariantMap{} << "_" << false;
        QTest::newRow("empty group id") << QVariantMap{{"group_id", ""}, {"user_id", "42"}} << "_42" << false;
        QTest::newRow("null group id") << QVariantMap{{"group_id", QVariant()}, {"user_id", "42"}} << "_42" << false;
    }
    void chatKey()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, key);
        QFETCH(bool, group);
        QCOMPARE(ChatLogic::getUUID(map), key);
        QCOMPARE(ChatLogic::isGroupChat(map), group);
    }
};

QTEST_GUILESS_MAIN(TestChatKey)
#include "tst_chatkey.moc"
