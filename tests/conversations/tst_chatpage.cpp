// The conversation page in the home frame: the first page of 40 with or without the
// spinner, paging the 41st in from the top, multi-select deletion in a chat that
// replaced another one, the forwarding pages, a row growing after it is shown, rows
// reused for other messages, the pointer's cursor over the rows, the image and video
// viewers over the whole window, and the first frame that shows a chat.

#include "core/AppRouter.h"
#include "ScratchDir.h"
#include "ChatViewTypes.h"
#include "messaging/ChatLogic.h"
#include "messaging/ChatMessageController_p.h"
#include "conversations/Conversations.h"
#include "conversations/MessageMedia_p.h"
#include "DbTestUtil.h"
#include "core/Global.h"
#include "core/Theme.h"
#include "messaging/ImMessageAction.h"
#include "core/Navigator.h"
#include "core/Localization.h"
#include "shell/frame/ShellPages.h"
#include "core/UI.h"
#include "ViewSupport.h"
#include "core/WidgetNotify.h"
#include "shell/InAppNotification.h"
#include "shell/ShellSetup.h"
#include "shell/VymMenuSlot_p.h"
#include "messaging/SystemAction.h"
#include "core/Log.h"
#include "core/SharedRules.h"
#include "core/HttpFileCache.h"
#include "core/ScenePictures.h"
#include "messaging/MessageListModel.h"
#include "messaging/model/MessageEnums.h"

#include <QImage>
#include <QColor>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QCoroQml>
#include <QJSValue>
#include <QCoroSignal>

#include <algorithm>
#include <atomic>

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

// Video stills held back until the test lets them out, so that a row grows while the
// list is where the test put it. Each still is square: the row's stand-in box grows.
class GatedStills : public QObject, public VideoStills
{
    Q_OBJECT
public:
    int waiting = 0;
    QCoro::Task<bool> make(QString, QString png, QSize fit) override
    {
        ++waiting;
        co_await qCoro(this, &GatedStills::opened);
        --waiting;
        QImage still(fit.width() / 2, fit.width() / 2, QImage::Format_RGB32);
        still.fill(Qt::darkGreen);
        co_return still.save(png, "PNG");
    }
    void open() { emit opened(); }
signals:
    void opened();
};

// An own video as the newest message of the chat with peer.
void storeVideo(const QString &peer, const QString &uuid)
{
    const QString video = testtmp::scratch().filePath(QStringLiteral("kavrel-chatpage/clip.mp4"));
    QDir().mkpath(QFileInfo(video).absolutePath());
    QFile f(video);
    f.open(QIODevice::WriteOnly);
    f.write("not really a video");
    QFile::remove(MessageMedia::thumbnailPathFor(uuid));
    const QString content = QStringLiteral("{\"file\":\"%1\",\"time\":3}").arg(video);
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         {{uuid, peer, QString(), QString(), QStringLiteral("video"), content, QStringLiteral("send"), 3,
                           QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:00")}}));
}

// Older plain lines, then a service tip with a named part, then a text with a link as
// the newest message.
void storePointerChat(const QString &peer)
{
    storeMessages(peer, 30);
    const auto at = QStringLiteral("2024-01-02 00:00:00");
    run(ImDb::insertRows(
        QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                       "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
        {{peer + QStringLiteral("-tip"), peer, QString(), QString(), QStringLiteral("tip"),
          QStringLiteral(R"({"text":"%name% joined the group","params":{"name":"Bea"}})"), QStringLiteral("receive"),
          3, at, at},
         {peer + QStringLiteral("-link"), peer, QString(), peer, QStringLiteral("text"),
          QStringLiteral("see www.example.com now"), QStringLiteral("receive"), 3, at, at}}));
}

// A chat long enough that the list reuses its rows: by position, own texts (sending, sent,
// refused), received texts from a sender of their own (unread), received pictures the
// cache holds, and received pictures it cannot fetch.
constexpr int kReuseRows = 150;
QString reuseSender(int i) { return QStringLiteral("s%1").arg(i); }
QString reusePicture(int i) { return QStringLiteral("https://127.0.0.1:1/p%1.png").arg(i); }
void storeReuseChat(const QString &peer)
{
    QList<QVariantList> messages, senders;
    for (int i = 0; i < kReuseRows; ++i) {
        const QString at = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(i).toString("yyyy-MM-dd HH:mm:ss");
        const QString uuid = peer + QLatin1Char('-') + QString::number(i);
        const int kind = i % 5;
        if (kind == 0) {
            static const int statuses[] = {MessageStatus::sending, MessageStatus::finish, MessageStatus::error};
            messages.append({uuid, peer, QString(), QString(), QStringLiteral("text"),
                             QStringLiteral("line %1 www.example.com").arg(i), QStringLiteral("send"),
                             statuses[(i / 5) % 3], at, at});
            continue;
        }
        if (kind == 3) {
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 7 % 360, 200, 200));
            const QString file = HttpFileCache::instance()->pathFor(reusePicture(i));
            QDir().mkpath(QFileInfo(file).absolutePath());
            picture.save(file, "PNG");
        }
        const bool picture = kind >= 3;
        messages.append({uuid, peer, QString(), reuseSender(i),
                         picture ? QStringLiteral("image") : QStringLiteral("text"),
                         picture ? QStringLiteral("{\"file\":\"%1\"}").arg(reusePicture(i))
                                 : QStringLiteral("line %1 www.example.com").arg(i),
                         QStringLiteral("receive"), MessageStatus::unread, at, at});
        senders.append({reuseSender(i), QStringLiteral("Sender %1").arg(i)});
    }
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         messages));
    run(ImDb::insertRows(QStringLiteral("INSERT INTO chat_user (user_id, name) VALUES (?,?)"), senders));
}

} // namespace

class TestChatPage : public QObject
{
    Q_OBJECT

private:
    GatedStills m_stills;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;

    QList<QQuickItem *> named(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    QQuickItem *one(const QString &name) const { return viewtest::oneNamed(m_window->contentItem(), name); }
    void openChat(const QString &peer)
    {
        AppRouter::toChat({{"user_id", peer}, {"group_id", ""}, {"title", "Peer " + peer}});
    }
    // The message rows the list has made (shown or held in its buffer).
    static QList<QQuickItem *> rowsOf(QQuickItem *list)
    {
        QList<QQuickItem *> out;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *row : content ? content->childItems() : QList<QQuickItem *>())
            if (row->objectName() == QLatin1String("messageItem") && row->isVisible() && row->height() > 0)
                out << row;
        return out;
    }
    QStringList texts(const QString &name) const
    {
        QStringList out;
        for (QQuickItem *item : named(name))
            out << item->property("text").toString();
        return out;
    }
    QQuickItem *listOf(const QString &peer) const
    {
        for (QQuickItem *list : named(QStringLiteral("messageList")))
            if (list->property("chatKey").toString() == QLatin1Char('_') + peer)
                return list;
        return nullptr;
    }

private slots:
    void init() { viewtest::failOnViewWarnings(); }
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        viewtest::registerChatViewTypes();
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("chatpage")); });
        run(ImDb::remove());
        run(ImDb::open());
        storeMessages(QStringLiteral("40"), 40);
        storeMessages(QStringLiteral("41"), 41);
        storeMessages(QStringLiteral("a"), 3);
        storeMessages(QStringLiteral("b"), 3);
        storePointerChat(QStringLiteral("pointer"));
        storeReuseChat(QStringLiteral("reuse"));
        storeMessages(QStringLiteral("long"), 60);
        storeMessages(QStringLiteral("short"), 3);
        for (const QString peer : {QStringLiteral("newest"), QStringLiteral("up")}) {
            storeMessages(peer, 30);
            storeVideo(peer, peer + QStringLiteral("-video"));
        }
        VideoStills::set(&m_stills);

        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
        Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}, {"name", "Ann"}, {"id", "1"}}));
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
        ShellSetup::install(m_window);
        QVERIFY(viewtest::showWindow(m_window));
        QTRY_VERIFY(AppRouter::innerNavigator());
    }

    void cleanupTestCase()
    {
        // A still asked for after the gate last opened goes out now: its thumbnail's
        // coroutines end instead of waiting past exit.
        m_stills.open();
        QTRY_COMPARE(m_stills.waiting, 0);
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        VideoStills::set(nullptr);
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

    // The header, the add-contact banner and the rows follow the chat's info as it is
    // written field by field.
    void pageFollowsTheChatInfo()
    {
        const auto pageOf = [&](const QString &key) -> QQuickItem * {
            for (QQuickItem *page : named(QStringLiteral("chatPage")))
                if (page->property("uuid").toString() == key)
                    return page;
            return nullptr;
        };
        const auto text = [&](QQuickItem *page, const char *name) {
            QQuickItem *item = viewtest::firstNamed(page, QLatin1String(name), viewtest::Visibility::Any);
            return item ? item->property("text").toString() : QStringLiteral("none");
        };
        const auto bannerShown = [&](QQuickItem *page) {
            QQuickItem *banner = viewtest::firstNamed(page, QStringLiteral("addContactBanner"), viewtest::Visibility::Any);
            return banner && banner->isVisible();
        };

        openChat(QStringLiteral("a"));
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = pageOf(QStringLiteral("_a"))));
        QCOMPARE(text(page, "chatTitle"), QStringLiteral("Peer a"));
        QCOMPARE(text(page, "chatSubtitle"), QString());
        QVERIFY(!bannerShown(page)); // not known yet
        ChatLogic::setInfo({.userId = "a", .bio = "Out today", .isFriend = false, .isBlack = false});
        QTRY_COMPARE(text(page, "chatSubtitle"), QStringLiteral("Out today"));
        QVERIFY(bannerShown(page));
        ChatLogic::setInfo({.userId = "a", .isFriend = true});
        QTRY_VERIFY(!bannerShown(page));
        ChatLogic::setInfo({.userId = "a", .title = "", .name = "Alias"});
        QTRY_COMPARE(text(page, "chatTitle"), QStringLiteral("Alias"));

        run(ImDb::query(
            QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, content, "
                           "action, status, time, created_at) VALUES ('g-0', '', 'g1', 'x', 'text', 'hi', "
                           "'receive', 2, '2024-01-01 00:00:00', '2024-01-01 00:00:00')")));
        AppRouter::toChat({{"user_id", ""}, {"group_id", "g1"}, {"title", "Team"}});
        const QString key = ChatKey::of({{"user_id", ""}, {"group_id", "g1"}});
        QTRY_VERIFY((page = pageOf(key)));
        QTRY_COMPARE(text(page, "chatSubtitle"), QStringLiteral("0 members"));
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = viewtest::firstNamed(page, QStringLiteral("leftRow"))));
        QVERIFY(!row->property("showName").toBool());
        ChatLogic::setInfo({.groupId = "g1", .memberCount = 3, .showNick = true});
        QTRY_COMPARE(text(page, "chatSubtitle"), QStringLiteral("3 members"));
        QTRY_VERIFY(row->property("showName").toBool());
    }

    // A group's rows name their senders from the members' records; a changed record of one
    // member renames that member's rows and no other, and the end of a session, which
    // empties the cache, takes the names off.
    void groupSenderNamesFollowTheirUsers()
    {
        QList<QVariantList> messages;
        for (const QString sender : {"m1", "m2", "m1"})
            messages.append({QStringLiteral("crew-%1").arg(messages.size()), QString(), QStringLiteral("g2"), sender,
                             QStringLiteral("text"), QStringLiteral("from %1").arg(sender), QStringLiteral("receive"),
                             3, QStringLiteral("2024-01-01 00:00:0%1").arg(messages.size()),
                             QStringLiteral("2024-01-01 00:00:00")});
        run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, "
                                            "msg_type, content, action, status, time, created_at) "
                                            "VALUES (?,?,?,?,?,?,?,?,?,?)"),
                             messages));
        run(ImDb::query(QStringLiteral("INSERT INTO group_chat_user (flag, group_id, user_id, name) VALUES "
                                       "('g2_m1', 'g2', 'm1', 'Mia'), ('g2_m2', 'g2', 'm2', 'Noa')")));
        AppRouter::toChat({{"user_id", ""}, {"group_id", "g2"}, {"title", "Crew"}, {"show_nick", true}});
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = [&]() -> QQuickItem * {
            for (QQuickItem *l : named(QStringLiteral("messageList")))
                if (l->property("chatKey").toString() == QLatin1String("g2_"))
                    return l;
            return nullptr;
        }()));
        // The names by message, oldest first.
        const auto names = [&] {
            QMap<QString, QString> byMessage;
            for (QQuickItem *row : viewtest::named(list, QStringLiteral("leftRow"))) {
                QQuickItem *name = viewtest::firstNamed(row, QStringLiteral("senderName"), viewtest::Visibility::Any);
                byMessage.insert(row->property("message").value<Message>().uuid,
                                 name ? name->property("text").toString() : QStringLiteral("none"));
            }
            return QStringList(byMessage.values()).join(QLatin1Char(','));
        };
        QTRY_COMPARE(names(), QStringLiteral("Mia,Noa,Mia"));
        Global::instance()->setChatUser(QStringLiteral("m1"), UserInfo::fromJson({{"user_id", "m1"}, {"name", "Mia Li"}}));
        QTRY_COMPARE(names(), QStringLiteral("Mia Li,Noa,Mia Li"));
        Global::instance()->clearSessionData();
        QTRY_COMPARE(names(), QStringLiteral(",,"));
        AppRouter::clear();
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
        MessageListModel *model = ChatLogic::getMessageList(QStringLiteral("_b"));
        // A tap on a row's box hands the row's message to the handle, which ticks it; a
        // second tap takes the tick away.
        QTRY_VERIFY(!named(QStringLiteral("selectBox")).isEmpty());
        QQuickItem *box = named(QStringLiteral("selectBox")).first();
        QQuickItem *row = box;
        while (row && row->objectName() != QLatin1String("messageItem"))
            row = row->parentItem();
        QVERIFY(row);
        const QString tapped = row->property("message").value<Message>().uuid;
        QVERIFY(tapped.startsWith(QStringLiteral("b-")));
        // Taps reach the box once a frame has shown it.
        QSignalSpy frames(m_window, &QQuickWindow::frameSwapped);
        QTRY_VERIFY(frames.size() > 0);
        const QPoint boxAt = box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, boxAt);
        QTRY_VERIFY(model->isSelected(tapped));
        QTRY_VERIFY(row->property("selected").toBool());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, boxAt);
        QTRY_VERIFY(!model->isSelected(tapped));

        handle->select(QStringLiteral("b-0"));
        handle->select(QStringLiteral("b-2"));
        QTRY_VERIFY(one(QStringLiteral("selectTool")));
        QTRY_COMPARE(model->isSelected(QStringLiteral("b-0")), true);
        handle->doDelete();
        QCOMPARE(shown.size(), 1);
        shown.first().onTap();
        QTRY_COMPARE(model->count(), 1);
        QTRY_COMPARE(run(ImMessageAction::getMessageCount(Conversation::named({{"user_id", "b"}}))), 1);
        QTRY_VERIFY(!one(QStringLiteral("selectTool")));
        QTRY_VERIFY(one(QStringLiteral("messageSender")));
    }

    // An own message's mark follows its status while the chat is open: the ring while
    // sending, the red mark once the service refused it.
    void ownMessageMarkFollowsItsStatus()
    {
        run(ImDb::query(
            QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, content, "
                           "action, status, time, created_at) VALUES ('m-0', 'm', '', '', 'text', 'mine', "
                           "'send', 0, '2024-01-01 00:00:00', '2024-01-01 00:00:00')")));
        openChat(QStringLiteral("m"));
        QTRY_VERIFY(listOf(QStringLiteral("m")));
        QTRY_COMPARE(listOf(QStringLiteral("m"))->property("count").toInt(), 1);
        QTRY_VERIFY(one(QStringLiteral("deliveryMark")));
        QTRY_COMPARE(one(QStringLiteral("deliveryMark"))->property("state").toString(), QStringLiteral("sending"));
        ChatLogic::updateMessageByUUID(QStringLiteral("m-0"), {.status = MessageStatus::error});
        QTRY_COMPARE(one(QStringLiteral("deliveryMark"))->property("state").toString(), QStringLiteral("error"));
        QTRY_VERIFY(one(QStringLiteral("resendMark")));
    }

    // Forward opens the picker: each chat once, "Done" counts the ticks, a search clears
    // them; a choice opens the dialog over the picker, whose "Cancel" keeps the picker and
    // whose "Send" refuses a message that cannot be shown.
    void forwardPages()
    {
        run(ImDb::query(QStringLiteral("DELETE FROM chat_list")));
        run(ImDb::query(QStringLiteral("DELETE FROM contact")));
        run(ImDb::query(
            QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, updated_at) VALUES "
                           "('_a', 'a', '', 'Peer a', '', '2024-01-02 00:00:00'), "
                           "('9_', '', '9', 'Team', '', '2024-01-03 00:00:00')")));
        run(
            ImDb::query(QStringLiteral("INSERT INTO contact (user_id, name, user_nick, avatar, created_at) VALUES "
                                       "('a', 'Peer a', '', '', ''), ('c', 'Cleo', '', '', '')")));
        const int depth = AppRouter::rootNavigator()->depth();
        run(ImMessageAction::forward(Message::fromJson(QVariantMap{{"type", "text"}, {"data", "pass it on"}})));
        QTRY_COMPARE(texts(QStringLiteral("chatSelectTitle")), (QStringList{"Team", "Peer a", "Cleo"}));
        QQuickItem *page = one(QStringLiteral("chatSelectPage"));
        QVERIFY(page);

        page->setProperty("multiple", true);
        QTRY_VERIFY(one(QStringLiteral("chatSelectDone")));
        QQuickItem *done = one(QStringLiteral("chatSelectDone"));
        QCOMPARE(done->property("text").toString(), QStringLiteral("Done"));
        QVERIFY(done->property("disable").toBool());
        const auto rows = named(QStringLiteral("chatSelectRow"));
        QMetaObject::invokeMethod(rows[0], "tap");
        QMetaObject::invokeMethod(rows[2], "tap");
        QTRY_COMPARE(done->property("text").toString(), QStringLiteral("Done(2)"));
        QVERIFY(!done->property("disable").toBool());
        QMetaObject::invokeMethod(page, "load", Q_ARG(QVariant, QStringLiteral("e")));
        QTRY_COMPARE(texts(QStringLiteral("chatSelectTitle")), (QStringList{"Team", "Peer a", "Cleo"}));
        QTRY_COMPARE(done->property("text").toString(), QStringLiteral("Done"));

        page->setProperty("multiple", false);
        QMetaObject::invokeMethod(named(QStringLiteral("chatSelectRow"))[1], "tap");
        QTRY_VERIFY(one(QStringLiteral("sendMessagePage")));
        QCOMPARE(texts(QStringLiteral("sendPreviewText")), QStringList{"pass it on"});
        QCOMPARE(AppRouter::rootNavigator()->depth(), depth + 2);
        AppRouter::rootNavigator()->top()->close({});
        QTRY_VERIFY(!one(QStringLiteral("sendMessagePage")));
        QVERIFY(one(QStringLiteral("chatSelectPage")));

        QMetaObject::invokeMethod(named(QStringLiteral("chatSelectRow"))[1], "tap");
        QTRY_VERIFY(one(QStringLiteral("sendMessagePage")));
        QQuickItem *dialog = one(QStringLiteral("sendMessagePage"));
        dialog->setProperty("cannotSend", true);
        QMetaObject::invokeMethod(dialog, "send");
        QTRY_COMPARE(AppRouter::rootNavigator()->top()->kind(), NavEntry::Dialog);
        QCOMPARE(AppRouter::rootNavigator()->top()->properties().value("message").toString(),
                 QStringLiteral("This message cannot be send"));
        QCOMPARE(AppRouter::rootNavigator()->depth(), depth + 3);
        while (AppRouter::rootNavigator()->depth() > depth)
            AppRouter::rootNavigator()->pop({});
    }

    // The dialog previews with the message views: an image whose file has gone shows the
    // image view's broken state and cannot be sent; a file shows its card, named by the last
    // part of its path when the content has no name.
    void forwardPreviewUsesTheMessageViews_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("cannotSend");
        QTest::newRow("image gone") << "image" << R"({"file":"/no/such/dir/gone.png"})"
                                    << "brokenText" << "" << true;
        QTest::newRow("file, slash path") << "file" << R"({"file":"/srv/docs/report.pdf","size":"2 KB"})"
                                          << "fileCard" << "report.pdf" << false;
        QTest::newRow("file, backslash path") << "file" << R"({"file":"C:\\docs\\plan.docx"})"
                                              << "fileCard" << "plan.docx" << false;
        QTest::newRow("file with its name") << "file" << R"({"file":"/srv/x1","name":"Budget.xlsx"})"
                                            << "fileCard" << "Budget.xlsx" << false;
    }
    void forwardPreviewUsesTheMessageViews()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, view);
        QFETCH(QString, fileName);
        QFETCH(bool, cannotSend);
        // The pages of the case before have gone, not still leaving.
        QTRY_VERIFY(named(QStringLiteral("sendMessagePage")).isEmpty());
        QTRY_VERIFY(named(QStringLiteral("chatSelectPage")).isEmpty());
        run(ImDb::query(QStringLiteral("DELETE FROM chat_list WHERE uuid = '_fwd'")));
        run(ImDb::query(QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, updated_at) "
                                       "VALUES ('_fwd', 'fwd', '', 'Forward target', '', '2030-01-01 00:00:00')")));
        const int depth = AppRouter::rootNavigator()->depth();
        run(ImMessageAction::forward(Message::fromJson(QVariantMap{{"uuid", "fwd-" + type}, {"type", type}, {"data", data}})));
        QTRY_VERIFY(!named(QStringLiteral("chatSelectRow")).isEmpty());
        QMetaObject::invokeMethod(named(QStringLiteral("chatSelectRow"))[0], "tap");
        QTRY_VERIFY(one(QStringLiteral("sendMessagePage")));
        QQuickItem *dialog = one(QStringLiteral("sendMessagePage"));
        QTRY_VERIFY(viewtest::firstNamed(dialog, view));
        if (!fileName.isEmpty())
            QCOMPARE(viewtest::firstNamed(dialog, QStringLiteral("fileName"))->property("text").toString(), fileName);
        QTRY_COMPARE(dialog->property("cannotSend").toBool(), cannotSend);
        while (AppRouter::rootNavigator()->depth() > depth)
            AppRouter::rootNavigator()->pop({});
    }

    // A text row makes its menu at the first right click; the menu opens at once with
    // the whole text selected, and again at the next right click.
    void textRowMenuOnARightClick()
    {
        openChat(QStringLiteral("40"));
        QTRY_VERIFY(listOf(QStringLiteral("40")));
        QQuickItem *list = listOf(QStringLiteral("40"));
        QTRY_COMPARE(list->property("count").toInt(), 40);
        // A row drawn inside the list, not one made ahead in its cache.
        QQuickItem *text = nullptr;
        QTRY_VERIFY([&] {
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            for (QQuickItem *t : named(QStringLiteral("linkText")))
                if (t->isVisible() && shown.contains(t->mapRectToScene(QRectF(0, 0, t->width(), t->height()))))
                    text = t;
            return text != nullptr;
        }());
        const auto openedTexts = [] {
            QVariant entries = VymMenuSlot::instance()->openMenu()->property("entries");
            if (entries.canConvert<QJSValue>())
                entries = entries.value<QJSValue>().toVariant();
            QStringList out;
            for (const QVariant &e : entries.toList())
                out << e.value<QObject *>()->property("text").toString();
            return out;
        };
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(m_window, Qt::RightButton, {},
                              text->mapToScene(QPointF(text->width() / 2, text->height() / 2)).toPoint());
            QTRY_VERIFY(VymMenuSlot::instance()->isOpen());
            QCOMPARE(openedTexts(), (QStringList{"Copy", "Forward", "Delete", "QR code", "Multiple"}));
            VymMenuSlot::instance()->hideVymMenu();
            QTRY_VERIFY(!VymMenuSlot::instance()->isOpen());
        }
    }

    // The open chat's row is lit and marked, a pinned row only grey; after "Clear pages"
    // emptied the page area no row is left lit or marked.
    void openChatRowAndClearPages()
    {
        run(ImDb::query(QStringLiteral("DELETE FROM chat_list")));
        run(ImDb::query(
            QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, is_top, updated_at) VALUES "
                           "('_p', 'p', '', 'Pinned', '', 1, '2024-01-03 00:00:00'), "
                           "('_o', 'o', '', 'Open', '', 0, '2024-01-02 00:00:00')")));
        run(ImMessageAction::queryChatList());
        QTRY_COMPARE(named(QStringLiteral("chatRow")).size(), 2);
        const auto row = [this](const char *title) -> QQuickItem * {
            for (QQuickItem *r : named(QStringLiteral("chatRow")))
                if (r->property("title").toString() == QLatin1String(title))
                    return r;
            return nullptr;
        };
        const auto marked = [](QQuickItem *r) {
            QQuickItem *mark = viewtest::firstNamed(r, QStringLiteral("chatSelectedMark"), viewtest::Visibility::Any);
            return mark && mark->isVisible();
        };
        QQuickItem *open = row("Open");
        QQuickItem *pinned = row("Pinned");
        QVERIFY(open && pinned);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint());
        QTRY_VERIFY(listOf(QStringLiteral("o")));
        QTRY_VERIFY(open->property("selected").toBool());
        QVERIFY(marked(open));
        QVERIFY(!pinned->property("selected").toBool() && !marked(pinned));
        QCOMPARE(pinned->property("color").value<QColor>(), QColor::fromRgbF(0.5, 0.5, 0.5, 30 / 255.0));

        // The pointer leaves the list for the header's button.
        QQuickItem *clear = one(QStringLiteral("clearPagesButton"));
        QVERIFY(clear);
        const QPoint clearAt = clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2)).toPoint();
        QTest::mouseMove(m_window, clearAt);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, clearAt);
        QTRY_VERIFY(!listOf(QStringLiteral("o")));
        QTRY_VERIFY(!open->property("selected").toBool());
        QTRY_VERIFY(!open->property("isHover").toBool());
        QVERIFY(!marked(open));
    }

    // A received message's banner over one chat: the banner strip is as wide as the
    // window, the card narrower. A click beside the card reaches the header below it
    // (the account menu opens) and leaves the banner's timer running; a click on a chat
    // row below works too; a click on the card opens the banner's chat.
    void windowTakesClicksWhileABannerShows()
    {
        run(ImDb::query(QStringLiteral("DELETE FROM chat_list")));
        run(ImDb::query(
            QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, updated_at) VALUES "
                           "('_a', 'a', '', 'Peer a', '', '2024-01-03 00:00:00'), "
                           "('_b', 'b', '', 'Peer b', '', '2024-01-02 00:00:00'), "
                           "('_40', '40', '', 'Peer 40', '', '2024-01-01 00:00:00')")));
        run(ImMessageAction::queryChatList());
        QTRY_COMPARE(named(QStringLiteral("chatRow")).size(), 3);
        openChat(QStringLiteral("a"));
        QTRY_VERIFY(listOf(QStringLiteral("a")));
        QQuickItem *account = one(QStringLiteral("accountMenu"));
        QVERIFY(account);
        QTRY_VERIFY(account->property("_laidOut").toBool());

        InAppNotification *banners = InAppNotification::of(m_window->contentItem());
        QVERIFY(banners);
        banners->setAnimationDuration(0);
        const Conversation bannerChat = Conversation::named({{"user_id", "b"}, {"group_id", ""}, {"title", "Peer b"}});
        const Message hello = Message::fromJson(QVariantMap{{"type", "text"}, {"data", "hello"}});
        QCoro::Task<void> banner = SystemAction::showInAppMessage(bannerChat, hello);
        QTRY_COMPARE(banners->state(), InAppNotification::Shown);
        QVERIFY(banners->timerActive());
        QQuickItem *content = one(QStringLiteral("messageComing"));
        QVERIFY(content);
        // The chat's name and the message's summary.
        for (const auto &[name, shown] : {std::pair{"bannerTitle", "Peer b"}, std::pair{"bannerSummary", "hello"}}) {
            QQuickItem *line = viewtest::firstNamed(content, QLatin1String(name));
            QVERIFY(line);
            QCOMPARE(line->property("text").toString(), QLatin1String(shown));
        }
        QQuickItem *card = content->childItems().last();
        const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        const QRectF strip = content->mapRectToScene(QRectF(0, 0, content->width(), content->height()));

        const QPointF accountCentre = account->mapToScene(QPointF(account->width() / 2, account->height() / 2));
        QVERIFY(strip.contains(accountCentre) && !cardRect.contains(accountCentre));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, accountCentre.toPoint());
        QTRY_VERIFY(VymMenuSlot::instance()->isOpen());
        VymMenuSlot::instance()->hideVymMenu();
        QVERIFY(banners->timerActive());

        QQuickItem *row = nullptr;
        for (QQuickItem *r : named(QStringLiteral("chatRow")))
            if (r->property("title").toString() == QLatin1String("Peer 40"))
                row = r;
        QVERIFY(row);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(listOf(QStringLiteral("40")));
        QCOMPARE(banners->state(), InAppNotification::Shown);

        QTest::mouseClick(m_window, Qt::LeftButton, {}, cardRect.center().toPoint());
        QTRY_VERIFY(listOf(QStringLiteral("b")));
        QTRY_COMPARE(banners->state(), InAppNotification::Absent);
        QTRY_VERIFY(banner.isReady());
    }

    // The newest row (a video) grows when its still arrives: a list at its newest end
    // stays there; a list scrolled up keeps the rows in view where they were.
    void rowGrowingAfterItIsShown_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("scrolledUp");
        QTest::newRow("at the newest end") << "newest" << false;
        QTest::newRow("scrolled up") << "up" << true;
    }
    void rowGrowingAfterItIsShown()
    {
        QFETCH(QString, peer);
        QFETCH(bool, scrolledUp);
        openChat(peer);
        QTRY_VERIFY(listOf(peer));
        QQuickItem *list = listOf(peer);
        QTRY_COMPARE(list->property("count").toInt(), 31);
        QTRY_VERIFY(m_stills.waiting > 0);
        const auto row = [list](int index) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            return item;
        };
        const auto endOffset = [list] {
            QVariant offset;
            QMetaObject::invokeMethod(list, "newestEndOffset", Q_RETURN_ARG(QVariant, offset));
            return offset.toReal();
        };
        // Laid out, and what the list queued for itself done. A row resized while posted
        // events run queues its correction behind them, so run until none is left.
        const auto settle = [list] {
            for (int i = 0; i < 10; ++i) {
                QMetaObject::invokeMethod(list, "forceLayout");
                QCoreApplication::sendPostedEvents();
                if (list->property("_keep").isNull())
                    return;
            }
            QFAIL("the list keeps correcting its place");
        };
        QTRY_VERIFY(row(5));
        QTRY_COMPARE(endOffset(), 0.0);
        settle();
        QQuickItem *videoRow = row(0);
        QVERIFY(videoRow);
        const qreal before = videoRow->height();

        // Scrolled up so that the video row is just below the view.
        if (scrolledUp) {
            list->setProperty("contentY", list->property("contentY").toReal() - before - 20);
            settle();
            QVERIFY(endOffset() > before);
        }
        QQuickItem *watched = row(5);
        QVERIFY(watched);
        const qreal watchedY = watched->y() - list->property("contentY").toReal();

        m_stills.open();
        QTRY_VERIFY(videoRow->height() > before + 10);
        settle();
        if (scrolledUp)
            QCOMPARE(qRound(watched->y() - list->property("contentY").toReal()), qRound(watchedY));
        else
            QCOMPARE(endOffset(), 0.0);
    }

    // Scrolled from the newest row to the oldest, the list shows messages in rows it made
    // for others. Each row shows its own message: text, sender's name, delivery mark,
    // picture (a picture that could not be fetched does not stay on the row's next
    // message, nor does a fetched one); each received message is marked read once.
    void reusedRowsShowTheirOwnMessage()
    {
        openChat(QStringLiteral("reuse"));
        QTRY_VERIFY(listOf(QStringLiteral("reuse")));
        QQuickItem *list = listOf(QStringLiteral("reuse"));
        QTRY_COMPARE(list->property("count").toInt(), 40);
        QTRY_VERIFY(list->property("hasMore").toBool());
        MessageListModel *model = ChatLogic::getMessageList(QStringLiteral("_reuse"));
        QVERIFY(model);
        // A read receipt patches its row's status.
        QHash<QString, int> receipts;
        QObject receiver;
        connect(model, &QAbstractItemModel::dataChanged, &receiver,
                [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &roles) {
                    if (roles.contains(MessageListModel::StatusRole))
                        for (int r = from.row(); r <= to.row(); ++r)
                            ++receipts[model->get(r).uuid];
                });
        // The newest rows may have been marked already.
        for (int r = 0; r < model->count(); ++r)
            if (model->get(r).status == MessageStatus::read)
                ++receipts[model->get(r).uuid];

        const auto shownRows = [&] {
            QList<QQuickItem *> rows;
            // The rows the list shows (not those in the pool or still being made).
            for (QQuickItem *row : viewtest::named(list, QStringLiteral("messageItem"))) {
                QQuickItem *shown = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, shown),
                                          Q_ARG(int, row->property("index").toInt()));
                if (shown == row && !row->property("pooled").toBool())
                    rows << row;
            }
            return rows;
        };
        const auto indexOf = [](QQuickItem *row) {
            const QString uuid = row->property("message").value<Message>().uuid;
            return uuid.mid(uuid.indexOf(QLatin1Char('-')) + 1).toInt();
        };
        // What a row must show for its message; the sender's name arrives a little later.
        const auto check = [&](QQuickItem *row, bool names) -> QString {
            const int i = indexOf(row);
            const QString at = QStringLiteral("row %1: ").arg(i);
            const int kind = i % 5;
            if (kind <= 2) {
                QQuickItem *edit = viewtest::firstNamed(row, QStringLiteral("linkTextEdit"));
                if (!edit || edit->property("text").toString() != QStringLiteral("line %1 www.example.com").arg(i))
                    return at + QStringLiteral("text ") + (edit ? edit->property("text").toString() : QStringLiteral("none"));
            }
            if (kind == 0) {
                static const char *marks[] = {"sending", "done", "error"};
                QQuickItem *mark = viewtest::firstNamed(row, QStringLiteral("deliveryMark"));
                if (!mark || mark->property("state").toString() != QLatin1String(marks[(i / 5) % 3]))
                    return at + QStringLiteral("mark");
                return {};
            }
            if (names) {
                // A one-to-one chat shows no names; the row still looks its sender up.
                QQuickItem *bubbleRow = viewtest::firstNamed(row, QStringLiteral("leftRow"));
                if (!bubbleRow
                    || !bubbleRow->property("sender").value<QObject *>()
                    || bubbleRow->property("sender").value<QObject *>()->property("name").toString()
                           != QStringLiteral("Sender %1").arg(i))
                    return at + QStringLiteral("name");
            }
            if (kind >= 3) {
                QQuickItem *image = viewtest::firstNamed(row, QStringLiteral("messageImage"));
                QQuickItem *picture = viewtest::firstNamed(row, QStringLiteral("messagePicture"), viewtest::Visibility::Any);
                if (!image || !picture)
                    return at + QStringLiteral("no picture");
                const QUrl expected = kind == 3 ? HttpFileCache::instance()->cachedUrl(reusePicture(i)) : QUrl();
                if (picture->property("source").toUrl() != expected)
                    return at + QStringLiteral("picture ") + picture->property("source").toString();
                // The one that cannot be fetched ends broken; the cached one never is.
                if (image->property("broken").toBool() != (kind == 4) && (kind == 3 || names))
                    return at + QStringLiteral("broken");
            }
            return {};
        };
        const auto checkAll = [&](bool names) {
            QStringList wrong;
            for (QQuickItem *row : shownRows())
                if (const QString w = check(row, names); !w.isEmpty())
                    wrong << w;
            return wrong.join(QLatin1String(", "));
        };

        QHash<QQuickItem *, QSet<int>> shownBy;
        QHash<QQuickItem *, QSet<QString>> typesBy;
        QSet<int> shown;
        for (int step = 0; step < 1000; ++step) {
            QCoreApplication::processEvents();
            QMetaObject::invokeMethod(list, "forceLayout");
            for (QQuickItem *row : shownRows()) {
                shownBy[row].insert(indexOf(row));
                typesBy[row].insert(row->property("type").toString());
                shown.insert(indexOf(row));
            }
            QCOMPARE(checkAll(false), QString());
            const qreal top = list->property("originY").toReal() - list->property("topMargin").toReal();
            const qreal y = list->property("contentY").toReal();
            if (y <= top + 0.5) {
                if (list->property("count").toInt() == kReuseRows)
                    break;
                QTest::qWait(10); // the next page is on its way
            }
            list->setProperty("contentY", std::max(top, y - 120));
        }
        QCOMPARE(shown.size(), kReuseRows);
        // The rows were reused: some showed several messages.
        int reused = 0;
        for (const QSet<int> &messages : std::as_const(shownBy))
            reused += messages.size() > 1;
        QVERIFY2(reused > 5, qPrintable(QString::number(reused)));
        // Each type has its own pool: a row never went over to another type.
        for (auto it = typesBy.cbegin(); it != typesBy.cend(); ++it)
            QVERIFY2(it.value().size() == 1, qPrintable(QStringList(it.value().values()).join(QLatin1Char(' '))));
        QTRY_COMPARE(checkAll(true), QString());
        // No part of a row asks to be told of every scroll step, which would have Qt walk
        // every row at each step (it does so for a Text made without text).
        QStringList following;
        for (QQuickItem *item : viewtest::itemsWhere(list->property("contentItem").value<QQuickItem *>(),
                                                     [](QQuickItem *i) { return i->flags() & QQuickItem::ItemObservesViewport; }))
            following << QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') + item->objectName();
        QCOMPARE(following, QStringList());

        // Each received message once, own ones never; stored as read.
        QTRY_COMPARE(run(ImDb::query(QStringLiteral("SELECT uuid FROM message_list WHERE user_id='reuse' AND status=?"),
                                     {int(MessageStatus::unread)}))
                         .size(),
                     0);
        QTRY_COMPARE(receipts.size(), kReuseRows - kReuseRows / 5);
        QTest::qWait(200);
        for (int i = 0; i < kReuseRows; ++i) {
            const QString uuid = QStringLiteral("reuse-%1").arg(i);
            QCOMPARE(receipts.value(uuid), i % 5 == 0 ? 0 : 1);
        }
    }

    // The pointer's cursor over text and tip rows: a link shows the hand, other text the
    // I-beam, a tip's other words the arrow; rows moving under a resting pointer change it
    // as well.
    void pointerCursorOverRows()
    {
        openChat(QStringLiteral("pointer"));
        QTRY_VERIFY(listOf(QStringLiteral("pointer")));
        QQuickItem *list = listOf(QStringLiteral("pointer"));
        QTRY_COMPARE(list->property("count").toInt(), 32);
        QQuickItem *edit = nullptr, *tip = nullptr;
        QTRY_VERIFY([&] {
            for (QQuickItem *e : named(QStringLiteral("linkTextEdit")))
                if (e->property("text").toString().startsWith(QLatin1String("see ")))
                    edit = e;
            for (QQuickItem *t : named(QStringLiteral("tipText")))
                if (t->isVisible())
                    tip = t;
            return edit && tip && edit->isVisible();
        }());
        // The page has slid in: the row lies inside the list, at the same place over
        // several frames.
        QPointF last(-1, -1);
        int still = 0;
        QTRY_VERIFY([&] {
            const QPointF now = edit->mapToScene(QPointF(0, 0));
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            still = now == last && shown.contains(edit->mapRectToScene(QRectF(0, 0, 100, 10))) ? still + 1 : 0;
            last = now;
            bool swapped = false;
            QObject receiver;
            connect(m_window, &QQuickWindow::frameSwapped, &receiver, [&swapped] { swapped = true; });
            m_window->update();
            QTest::qWaitFor([&swapped] { return swapped; }, 5000);
            return still >= 5;
        }());
        // The scene point of a character's middle.
        const auto at = [](QQuickItem *text, int position) {
            QRectF r;
            QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, r), Q_ARG(int, position));
            QRectF next;
            QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, next), Q_ARG(int, position + 1));
            return text->mapToScene(QPointF((r.x() + next.x()) / 2, r.y() + r.height() / 2)).toPoint();
        };
        const auto shape = [this] { return m_window->cursor().shape(); };
        struct Case
        {
            QQuickItem *text;
            int position;
            Qt::CursorShape expected;
        };
        const Case cases[] = {
            {edit, 1, Qt::IBeamCursor},          // "see"
            {edit, 8, Qt::PointingHandCursor},   // "www.example.com"
            {tip, 1, Qt::PointingHandCursor},    // "Bea"
            {tip, 6, Qt::ArrowCursor},           // "joined"
            {edit, 21, Qt::IBeamCursor},         // "now"
        };
        for (const Case &c : cases) {
            QTest::mouseMove(m_window, at(c.text, c.position));
            QTRY_COMPARE(shape(), c.expected);
        }
        // The view hands its spans on to the highlighter, which colours the link alone.
        auto *document = edit->property("textDocument").value<QQuickTextDocument *>();
        QVERIFY(document);
        QStringList coloured;
        for (const QTextLayout::FormatRange &r : document->textDocument()->firstBlock().layout()->formats())
            if (r.format.foreground().color() == QColor(0x2440B3))
                coloured << QStringLiteral("%1+%2").arg(r.start).arg(r.length);
        QCOMPARE(coloured, QStringList{QStringLiteral("4+15")});

        // Resting on the link while the rows scroll away and back.
        const QPoint link = at(edit, 8);
        QTest::mouseMove(m_window, link);
        QTRY_COMPARE(shape(), Qt::PointingHandCursor);
        const qreal y = list->property("contentY").toReal();
        list->setProperty("contentY", y - 300);
        QTRY_VERIFY(shape() != Qt::PointingHandCursor);
        list->setProperty("contentY", y);
        QTRY_COMPARE(shape(), Qt::PointingHandCursor);
        // Far enough that the link's row goes to the pool and another message's row
        // comes under the pointer; back, the link is shown in a reused row.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(shape() != Qt::PointingHandCursor);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_COMPARE(shape(), Qt::PointingHandCursor);
        // Into the list's margin, beside every row.
        QTest::mouseMove(m_window, list->mapToScene(QPointF(3, list->height() / 2)).toPoint());
        QTRY_COMPARE(shape(), Qt::ArrowCursor);
    }

    // The gallery and the video player cover the window; other full-screen popups stay
    // in the desktop's centred box.
    void viewersCoverTheWindow_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("covers");
        const QString png = testtmp::scratch().filePath(QStringLiteral("kavrel-chatpage/seen.png"));
        QImage(40, 30, QImage::Format_RGB32).save(png);
        const QString plain = testtmp::scratch().filePath(QStringLiteral("kavrel-chatpage/Plain.qml"));
        QFile f(plain);
        f.open(QIODevice::WriteOnly);
        f.write("import QtQuick\nItem { objectName: \"plainPopup\"; property var navEntry }\n");
        f.close();
        QTest::newRow("gallery") << "VymImageGallery" << QVariantMap{{"files", QStringList{png}}, {"index", 0}}
                                 << "imageGallery" << true;
        QTest::newRow("video player") << "ChatVideoPlayer" << QVariantMap{{"file", QString()}} << "videoPlayer"
                                      << true;
        QTest::newRow("another popup") << QUrl::fromLocalFile(plain).toString() << QVariantMap() << "plainPopup"
                                       << false;
    }
    void viewersCoverTheWindow()
    {
        QFETCH(QString, view);
        QFETCH(QVariantMap, properties);
        QFETCH(QString, name);
        QFETCH(bool, covers);
        const int depth = AppRouter::rootNavigator()->depth();
        UI::fullScreenPopup(view.contains(QLatin1Char('/')) ? QVariant(QUrl(view)) : QVariant(view), properties);
        QTRY_VERIFY(one(name));
        QQuickItem *shown = one(name);
        const QSizeF window = m_window->contentItem()->size();
        // Once it has slid in.
        QTRY_VERIFY(AppRouter::rootNavigator()->top()->entered());
        const QRectF rect = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        if (covers) {
            QCOMPARE(rect, QRectF(QPointF(0, 0), window));
        } else {
            QVERIFY2(rect.width() < window.width() / 2, qPrintable(QString::number(rect.width())));
            QCOMPARE(rect.center(), QRectF(QPointF(0, 0), window).center());
        }
        AppRouter::rootNavigator()->top()->close({});
        QTRY_COMPARE(AppRouter::rootNavigator()->depth(), depth);
    }

    // The first frame that shows a chat's rows: a chat longer than the area fills it with
    // the rows in view only (the rows beyond it come after that frame); a short one starts
    // at the top, as tall as its rows.
    void firstFrameOfAChat_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("fills");
        QTest::newRow("longer than the area") << "long" << true;
        QTest::newRow("short") << "short" << false;
    }

    void firstFrameOfAChat()
    {
        QFETCH(QString, peer);
        QFETCH(bool, fills);
        struct Seen
        {
            qreal listHeight = -1, areaHeight = -1;
            int rows = 0, beyond = 0;
        };
        // Read on the render thread while this one waits in the sync: what that frame shows.
        static std::atomic<QQuickItem *> watched;
        static std::atomic<bool> taken;
        static Seen seen;
        watched = nullptr;
        taken = false;
        seen = {};
        QObject receiver;
        connect(
            m_window, &QQuickWindow::beforeSynchronizing, &receiver,
            [] {
                QQuickItem *list = watched.load();
                if (!list || taken.load())
                    return;
                const auto made = rowsOf(list);
                if (made.isEmpty())
                    return;
                // The first frame that draws them.
                if (list->opacity() <= 0)
                    return;
                seen.listHeight = list->height();
                seen.areaHeight = list->parentItem()->height();
                seen.rows = int(made.size());
                const qreal top = list->property("contentY").toReal();
                for (QQuickItem *row : made)
                    if (row->y() + row->height() <= top || row->y() >= top + list->height())
                        ++seen.beyond;
                taken = true;
            },
            Qt::DirectConnection);
        openChat(peer);
        // Watched from before any frame of it.
        QQuickItem *list = listOf(peer);
        QVERIFY2(list, "the page is made as the route opens");
        watched = list;
        QTRY_VERIFY(taken.load());
        QObject::disconnect(m_window, nullptr, &receiver, nullptr);
        const qreal top = list->property("contentY").toReal();
        if (fills) {
            QCOMPARE(seen.listHeight, seen.areaHeight);
            QVERIFY(seen.rows > 1);
            QCOMPARE(seen.beyond, 0);
            // Then the rows above the view.
            const auto above = [list, top] {
                const QList<QQuickItem *> made = rowsOf(list);
                return std::any_of(made.cbegin(), made.cend(),
                                   [top](QQuickItem *row) { return row->y() + row->height() <= top; });
            };
            QTRY_VERIFY(above());
        } else {
            // Drawn at the top from the first frame.
            QCOMPARE(seen.rows, 3);
            QVERIFY(seen.listHeight < seen.areaHeight);
            QCOMPARE(list->property("count").toInt(), 3);
            const qreal margins = list->property("topMargin").toReal() + list->property("bottomMargin").toReal();
            QTRY_COMPARE(list->height(), list->property("contentHeight").toReal() + margins);
            QVERIFY(list->height() < list->parentItem()->height());
            QCOMPARE(list->y(), 0.0);
        }
    }

    // A chat at rest fills each part of the window once (a software rasteriser fills every
    // full-size layer again at every frame): the header and the composer their own colour;
    // the messages' area and the conversation list nothing, as the window is cleared in
    // their colour. On every frame of the chat sliding in and out, an area left unfilled
    // has no page backdrop beneath it; once the chat has gone, the window has its own colour.
    void chatAtRestFillsEachPartOnce()
    {
        const QColor pageColour = Theme::instance()->pageBackground();
        const QColor windowColour = Theme::instance()->property("background").value<QColor>();
        QStringList wrongFrames;
        bool slid = false;
        QObject receiver;
        connect(m_window, &QQuickWindow::afterAnimating, &receiver, [&] {
            QQuickItem *root = m_window->contentItem();
            for (QQuickItem *backdrop : viewtest::named(root, QStringLiteral("messageBackdrop"), viewtest::Visibility::Any)) {
                for (QQuickItem *p = backdrop->parentItem(); p; p = p->parentItem()) {
                    const qreal progress = p->property("progress").toReal();
                    slid = slid || (progress > 0 && progress < 1);
                }
                if (backdrop->isVisible())
                    continue;
                QStringList beneath;
                for (QQuickItem *under : named(QStringLiteral("pageBackdrop")))
                    if (under->isVisible() && under->parentItem()->isAncestorOf(backdrop))
                        beneath << under->parentItem()->parentItem()->property("progress").toString();
                if (m_window->color() != pageColour)
                    wrongFrames << QStringLiteral("window %1").arg(m_window->color().name());
                if (!beneath.isEmpty())
                    wrongFrames << QStringLiteral("backdrop beneath at %1").arg(beneath.join(QLatin1Char(' ')));
            }
        });
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const auto layersOver = [this](const QRectF &rect) { return viewtest::layersOver(m_window->contentItem(), rect); };

        openChat(QStringLiteral("short"));
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = listOf(QStringLiteral("short"))) && list->property("count").toInt() == 3);
        QTRY_VERIFY(list->height() < list->parentItem()->height());
        QQuickItem *header = one(QStringLiteral("chatHeader"));
        QQuickItem *composer = one(QStringLiteral("composerInput"));
        QQuickItem *chatList = nullptr;
        QTRY_VERIFY(one(QStringLiteral("chatListView"))
                    && (chatList = one(QStringLiteral("chatListView"))->property("item").value<QQuickItem *>()));
        QVERIFY(header && composer);
        QQuickItem *slot = header;
        while (slot && !slot->property("progress").isValid())
            slot = slot->parentItem();
        QVERIFY(slot);
        QTRY_COMPARE(slot->property("progress").toReal(), 1.0); // slid in
        const QRectF area = sceneRect(list->parentItem());
        // A little beyond the field, whose own text fills its rectangle.
        const QRectF composerRect = sceneRect(composer).adjusted(-4, -4, 4, 4);
        for (const QRectF &rect : {sceneRect(header), composerRect})
            QTRY_VERIFY2_WITH_TIMEOUT(layersOver(rect).size() == 1, qPrintable(layersOver(rect).join(", ")), 2000);
        const QRectF listPane = sceneRect(chatList);
        for (const QRectF &rect : {area, listPane})
            QTRY_VERIFY2_WITH_TIMEOUT(layersOver(rect).isEmpty(), qPrintable(layersOver(rect).join(", ")), 2000);
        QCOMPARE(m_window->color(), pageColour);
        const QImage shot = m_window->grabWindow();
        QCOMPARE(shot.pixelColor(area.bottomLeft().toPoint() + QPoint(4, -4)), pageColour);
        QCOMPARE(shot.pixelColor(listPane.bottomLeft().toPoint() + QPoint(4, -4)), pageColour);

        QQuickItem *clear = one(QStringLiteral("clearPagesButton"));
        QVERIFY(clear);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2)).toPoint());
        QTRY_VERIFY(viewtest::named(m_window->contentItem(), QStringLiteral("messageBackdrop"), viewtest::Visibility::Any)
                        .isEmpty());
        QTRY_COMPARE(m_window->color(), windowColour);
        QTRY_COMPARE(m_window->grabWindow().pixelColor(area.bottomLeft().toPoint() + QPoint(4, -4)),
                     windowColour);
        QTRY_COMPARE(m_window->grabWindow().pixelColor(listPane.bottomLeft().toPoint() + QPoint(4, -4)), pageColour);
        QCOMPARE(wrongFrames, QStringList());
        if (!slid)
            QSKIP("the chat came and went without sliding");
    }

    // The conversation list's empty state draws only a part of its picture: every pixel of
    // the picture that is not transparent, in both its sizes, must fall inside that part.
    void emptyListDrawsItsWholePicture()
    {
        const auto any = [this](const char *name) {
            return viewtest::oneNamed(m_window->contentItem(), QLatin1String(name), viewtest::Visibility::Any);
        };
        QTRY_VERIFY(any("chatEmptyPicture") && any("chatEmptyDrawn"));
        QQuickItem *picture = any("chatEmptyPicture");
        QQuickItem *drawn = any("chatEmptyDrawn");
        const QRectF part = drawn->property("sourceRect").toRectF();
        QCOMPARE(drawn->position(), part.topLeft());
        QCOMPARE(drawn->size(), part.size());
        for (const char *file : {"no_message_2.png", "no_message_2@2x.png"}) {
            QImage image(Global::assetPath(QStringLiteral("assets/images/") + QLatin1String(file)));
            QVERIFY2(!image.isNull(), file);
            image = image.convertToFormat(QImage::Format_ARGB32);
            QRect visible;
            for (int y = 0; y < image.height(); ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(line[x]) > 0)
                        visible |= QRect(x, y, 1, 1);
            }
            QVERIFY2(!visible.isEmpty(), file);
            // Fitted into the item, keeping its shape, and centred.
            const qreal scale = std::min(picture->width() / image.width(), picture->height() / image.height());
            const QPointF offset((picture->width() - image.width() * scale) / 2,
                                 (picture->height() - image.height() * scale) / 2);
            const QRectF shown(offset + QPointF(visible.x(), visible.y()) * scale, QSizeF(visible.size()) * scale);
            QVERIFY2(part.contains(shown),
                     qPrintable(QStringLiteral("%1: the drawn part %2,%3 %4x%5 leaves out some of %6,%7 %8x%9")
                                    .arg(QLatin1String(file))
                                    .arg(part.x()).arg(part.y()).arg(part.width()).arg(part.height())
                                    .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        }
    }

    // A banner's wait ends however the banner goes: replaced before it showed, or still
    // shown as the window goes. Last, as it ends the window.
    void bannerWaitsEndWithTheBanner()
    {
        InAppNotification *banners = InAppNotification::of(m_window->contentItem());
        QVERIFY(banners);
        banners->setAnimationDuration(0);
        const Conversation chat = Conversation::named({{"user_id", "b"}, {"group_id", ""}, {"title", "Peer b"}});
        const Message first = Message::fromJson(QVariantMap{{"type", "text"}, {"data", "one"}});
        const Message second = Message::fromJson(QVariantMap{{"type", "text"}, {"data", "two"}});
        QCoro::Task<void> replaced = SystemAction::showInAppMessage(chat, first);
        QCoro::Task<void> shown = SystemAction::showInAppMessage(chat, second);
        QTRY_COMPARE(banners->state(), InAppNotification::Shown);
        // Held down, so that its timer does not end it first.
        QQuickItem *content = one(QStringLiteral("messageComing"));
        QVERIFY(content);
        QQuickItem *card = content->childItems().last();
        QTest::mousePress(m_window, Qt::LeftButton, {},
                          card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        QVERIFY(!banners->timerActive());
        QTRY_VERIFY(replaced.isReady());
        QVERIFY(!shown.isReady());

        viewtest::quitAsTheApplication();
        delete m_engine;
        m_engine = nullptr;
        m_window = nullptr;
        QTRY_VERIFY(shown.isReady());
    }
};

QTEST_MAIN(TestChatPage)
#include "tst_chatpage.moc"
