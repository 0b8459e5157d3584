// The conversation page in the home frame: the first page of 40 with or without the
// spinner, paging the 41st in from the top, and multi-select deletion in a chat that
// replaced another one.

#include "AppRouter.h"
#include "ChatLogic.h"
#include "ChatMessageController.h"
#include "Conversations.h"
#include "DbTestUtil.h"
#include "Global.h"
#include "ImMessageAction.h"
#include "Localization.h"
#include "ShellPages.h"
#include "UI.h"
#include "ViewSupport.h"
#include "WidgetNotify.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QCoroQml>

void qml_register_types_Kavrel_Core();
void qml_register_types_Kavrel_Shell();
void qml_register_types_Kavrel_Messaging();
void qml_register_types_Kavrel_Contacts();
void qml_register_types_Kavrel_Conversations();

using namespace dbtest;

namespace {

void storeMessages(const QString &peer, int n)
{
    QList<QVariantList> values;
    for (int i = 0; i < n; ++i)
        values.append({peer + QLatin1Char('-') + QString::number(i), peer, QString(), peer, QStringLiteral("text"),
                       QStringLiteral("line %1").arg(i), QStringLiteral("receive"), 3,
                       QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:00")});
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         values));
}

} // namespace

class TestChatPage : public QObject
{
    Q_OBJECT

private:
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QList<QQuickItem *> named(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    QQuickItem *one(const QString &name) const { return viewtest::oneNamed(m_window->contentItem(), name); }
    void openChat(const QString &peer)
    {
        AppRouter::toChat({{"user_id", peer}, {"group_id", ""}, {"title", "Peer " + peer}});
    }
    QQuickItem *listOf(const QString &peer) const
    {
        for (QQuickItem *list : named(QStringLiteral("messageList")))
            if (list->property("chatKey").toString() == QLatin1Char('_') + peer)
                return list;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        qml_register_types_Kavrel_Core();
        qml_register_types_Kavrel_Shell();
        qml_register_types_Kavrel_Messaging();
        qml_register_types_Kavrel_Contacts();
        qml_register_types_Kavrel_Conversations();
        QCoro::Qml::registerTypes();
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("chatpage")); });
        run(ImDb::remove());
        run(ImDb::open());
        storeMessages(QStringLiteral("40"), 40);
        storeMessages(QStringLiteral("41"), 41);
        storeMessages(QStringLiteral("a"), 3);
        storeMessages(QStringLiteral("b"), 3);

        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
        Global::instance()->setUserInfo({{"username", "ann"}, {"name", "Ann"}, {"id", "1"}});
        Global::instance()->setAppStatus(Global::Normal);
        AppRouter::resetForTest();
        AppRouter::setUp();
        Shell::registerPages();
        Conversations::install();
        ChatLogic::hooks().fetchDetails = false;
        AppRouter::pushInitialRoute();
        m_engine = new QQmlApplicationEngine;
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        m_window->resize(1000, 700);
        QVERIFY(viewtest::showWindow(m_window));
        QTRY_VERIFY(AppRouter::innerNavigator());
    }

    void cleanupTestCase()
    {
        delete m_engine;
    }

    void firstPageAndTheSpinner_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("more");
        QTest::newRow("40 stored") << "40" << false;
        QTest::newRow("41 stored") << "41" << true;
    }

    void firstPageAndTheSpinner()
    {
        QFETCH(QString, peer);
        QFETCH(bool, more);
        openChat(peer);
        QTRY_VERIFY(listOf(peer));
        QQuickItem *list = listOf(peer);
        QTRY_COMPARE(list->property("count").toInt(), 40);
        QTRY_COMPARE(list->property("storedCount").toInt(), peer.toInt());
        QCOMPARE(list->property("hasMore").toBool(), more);
        if (!more)
            return;
        // Scrolling to the top (the oldest end) loads the 41st; the spinner goes.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_COMPARE(list->property("count").toInt(), 41);
        QTRY_VERIFY(!list->property("hasMore").toBool());
    }

    // Chat B replaces chat A in the page area; multi-select and delete then work in B.
    void multiSelectInAChatThatReplacedAnother()
    {
        openChat(QStringLiteral("a"));
        QTRY_VERIFY(listOf(QStringLiteral("a")));
        QTRY_COMPARE(listOf(QStringLiteral("a"))->property("count").toInt(), 3);
        openChat(QStringLiteral("b"));
        QTRY_VERIFY(listOf(QStringLiteral("b")) && !listOf(QStringLiteral("a")));
        QTRY_VERIFY(!ChatLogic::hasInChat(QStringLiteral("_a")));
        QQuickItem *list = listOf(QStringLiteral("b"));
        QTRY_COMPARE(list->property("count").toInt(), 3);

        auto *handle = list->property("selectHandle").value<ChatMessageController *>();
        QVERIFY(handle);
        QList<ActionSheetItem> shown;
        ChatMessageController::setSheetPresenter([&shown](QList<ActionSheetItem> items) { shown = items; });
        handle->openSelectControl();
        handle->select({{"uuid", "b-0"}});
        handle->select({{"uuid", "b-2"}});
        QTRY_VERIFY(one(QStringLiteral("selectTool")));
        MessageListModel *model = ChatLogic::getMessageList(QStringLiteral("_b"));
        QTRY_COMPARE(model->get(model->indexOf("b-0")).value("selected").toBool(), true);
        handle->doDelete();
        QCOMPARE(shown.size(), 1);
        shown.first().onTap();
        QTRY_COMPARE(model->count(), 1);
        QTRY_COMPARE(run(ImMessageAction::getMessageCount({{"user_id", "b"}})), 1);
        QTRY_VERIFY(!one(QStringLiteral("selectTool")));
        QTRY_VERIFY(one(QStringLiteral("messageSender")));
    }
};

QTEST_MAIN(TestChatPage)
#include "tst_chatpage.moc"
