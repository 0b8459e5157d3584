// The conversation views' rules without a service: time headers, paging, multi-select
// across a replaced page, recall rights, text spans and link targets, the link colour
// over a text view, tips, the folded prefix, a message that cannot be created, a chat
// opened with only its ids, the details page's switches, the senders' objects, and the
// forwarding picker's chats handed back from QML.

#include "messaging/ChatLogic.h"
#include "messaging/ChatMessageController_p.h"
#include "conversations/ChatDetails_p.h"
#include "conversations/Conversations.h"
#include "conversations/Forwarding_p.h"
#include "DbTestUtil.h"
#include "messaging/ImMessageAction.h"
#include "conversations/MessageText.h"
#include "core/Global.h"
#include "core/Session.h"
#include "core/UI.h"
#include "ViewSupport.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace dbtest;

namespace {

void storeMessages(const QString &peer, int n, const QString &prefix)
{
    QList<QVariantList> values;
    for (int i = 0; i < n; ++i)
        values.append({prefix + QString::number(i), peer, QString(), peer, QStringLiteral("text"), QStringLiteral("x"),
                       QStringLiteral("receive"), 3, QStringLiteral("2024-01-01 00:00:00"),
                       QStringLiteral("2024-01-01 00:00:00")});
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         values));
}

QVariantMap peer(const QString &id)
{
    return {{QStringLiteral("user_id"), id}, {QStringLiteral("title"), QStringLiteral("Peer ") + id}};
}

Message at(qint64 id, const QString &time)
{
    Message m;
    m.id = id;
    m.uuid = QStringLiteral("t%1").arg(id);
    m.time = time;
    return m;
}

QStringList kinds(const QList<TextSpan> &spans)
{
    QStringList out;
    for (const TextSpan &s : spans)
        out << s.kind + QLatin1Char(':') + s.text;
    return out;
}

} // namespace

class TestChatViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("chatviews")); });
        run(ImDb::remove());
        run(ImDb::open());
    }

    void init()
    {
        viewtest::failOnViewWarnings();
        ChatLogic::resetForTest();
        ChatLogic::hooks().fetchDetails = false;
        ChatMessageController::resetForTest();
    }

    void timeHeaders_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("older");
        QTest::addColumn<bool>("shown");
        QTest::newRow("4:59 apart") << QString("2024-01-01 10:04:59") << QString("2024-01-01 10:00:00") << false;
        QTest::newRow("5:00 apart") << QString("2024-01-01 10:05:00") << QString("2024-01-01 10:00:00") << true;
        QTest::newRow("older by 5:00 (clock moved)")
            << QString("2024-01-01 10:00:00") << QString("2024-01-01 10:05:00") << true;
        QTest::newRow("the oldest loaded") << QString("2024-01-01 10:00:00") << QString() << true;
        QTest::newRow("no time, oldest") << QString() << QString() << false;
    }

    void timeHeaders()
    {
        QFETCH(QString, time);
        QFETCH(QString, older);
        QFETCH(bool, shown);
        QCOMPARE(MessageListModel::canShowTime(time, older), shown);
    }

    // The header is a role: paging in an older page changes the header of the formerly
    // oldest row (it now has a neighbour), and removing a row renews its newer neighbour's.
    void timeHeaderRoleFollowsNeighbours()
    {
        MessageListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.appendOlder({at(3, "2024-01-01 10:04:59"), at(2, "2024-01-01 10:00:00")});
        const auto header = [&model](int row) {
            return model.index(row).data(MessageListModel::TimeHeaderRole).toString();
        };
        QVERIFY(header(0).isEmpty());
        QVERIFY(!header(1).isEmpty());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.appendOlder({at(1, "2024-01-01 09:59:00")});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QVERIFY(header(1).isEmpty());
        QVERIFY(!header(2).isEmpty());
        changed.clear();
        model.removeUuid(QStringLiteral("t2"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!header(0).isEmpty()); // 10:04:59 against 09:59:00: 5 whole minutes
    }

    // 40 stored: one page, nothing more to load. 41: the 41st comes with the next page, and
    // two quick requests for it load it once.
    void pagingOf40_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("firstPage");
        QTest::newRow("40") << 40 << 40;
        QTest::newRow("41") << 41 << 40;
    }

    void pagingOf40()
    {
        QFETCH(int, stored);
        QFETCH(int, firstPage);
        const QString id = QStringLiteral("p%1").arg(stored);
        storeMessages(id, stored, id + QLatin1Char('-'));
        ChatLogicQml *qml = ChatLogicQml::instance();
        const QString key = qml->init(QStringLiteral("page"), {{QStringLiteral("user_id"), QStringList{id}}}, nullptr);
        QCOMPARE(key, QLatin1Char('_') + id);
        const Conversation chat = qml->getInfo(key)->chat();
        QCOMPARE(chat->uuid, key);
        MessageListModel *list = qml->getMessageList(key);
        QAbstractItemModelTester tester(list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        qml->queryMessage(chat);
        QTRY_COMPARE(list->count(), firstPage);
        QTRY_VERIFY(!qml->isLoading(key));
        QCOMPARE(run(ImMessageAction::getMessageCount(chat)), stored);

        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
        qml->queryMessage(chat);
        qml->queryMessage(chat); // the second scroll to the top while the first loads
        QTRY_VERIFY(!qml->isLoading(key));
        QCOMPARE(list->count(), stored);
        QCOMPARE(inserted.size(), stored > 40 ? 1 : 0);
        qml->dispose(QStringLiteral("page"));
    }

    // Chat B replaces chat A (B opens, then A closes): B's multi-select and delete go on
    // working, and delete only B's ticked messages.
    void replacingAChatKeepsMultiSelectInTheNewOne()
    {
        storeMessages(QStringLiteral("a1"), 3, QStringLiteral("a1-"));
        storeMessages(QStringLiteral("b1"), 3, QStringLiteral("b1-"));
        auto a = std::make_unique<ChatMessageController>();
        ChatLogic::init(QStringLiteral("A"), ChatFacts::fromJson(peer(QStringLiteral("a1"))));
        run(ChatLogic::queryMessage(Conversation::named(peer(QStringLiteral("a1")))));
        a->setDeleteChat(QStringLiteral("_a1"));
        int aEvents = 0;
        a->addListener([&aEvents] { ++aEvents; });

        ChatMessageController b;
        ChatLogic::init(QStringLiteral("B"), ChatFacts::fromJson(peer(QStringLiteral("b1"))));
        run(ChatLogic::queryMessage(Conversation::named(peer(QStringLiteral("b1")))));
        b.setDeleteChat(QStringLiteral("_b1"));
        int bEvents = 0;
        b.addListener([&bEvents] { ++bEvents; });
        a->clearListener();
        ChatLogic::dispose(QStringLiteral("A"));
        a.reset();

        QList<ActionSheetItem> shown;
        ChatMessageController::setSheetPresenter([&shown](QList<ActionSheetItem> items) { shown = items; });
        b.openSelectControl();
        MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_b1"));
        list->setSelected(QStringLiteral("b1-0"), true);
        list->setSelected(QStringLiteral("b1-2"), true);
        QVERIFY(bEvents > 0);
        QCOMPARE(aEvents, 0);
        b.doDelete();
        QCOMPARE(shown.size(), 1);
        shown.first().onTap();
        QTRY_COMPARE(list->count(), 1);
        QVERIFY(!b.selectEnabled());
        QTRY_COMPARE(run(ImMessageAction::getMessageCount(Conversation::named(peer(QStringLiteral("b1"))))), 1);
        QCOMPARE(run(ImMessageAction::getMessageCount(Conversation::named(peer(QStringLiteral("a1"))))), 3);
    }

    // Recall rights: own messages always; any message in a group whose info says admin,
    // whether the chat came from the list (with "chat_type") or the banner (without).
    void recallRights_data()
    {
        QTest::addColumn<QVariantMap>("front");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allowed");
        const QVariantMap groupFromList{{"group_id", "7"}, {"chat_type", "group"}, {"is_admin", true}};
        const QVariantMap groupFromBanner{{"group_id", "7"}, {"user_id", ""}, {"is_admin", true}};
        const QVariantMap groupMember{{"group_id", "7"}, {"is_admin", false}};
        const QVariantMap adminText{{"group_id", "7"}, {"is_admin", "true"}};
        const QVariantMap oneToOne{{"user_id", "2"}, {"group_id", ""}, {"is_admin", true}};
        QTest::newRow("admin, received, from list") << groupFromList << "receive" << true;
        QTest::newRow("admin, received, from banner") << groupFromBanner << "receive" << true;
        QTest::newRow("admin, own") << groupFromBanner << "send" << true;
        QTest::newRow("member, received") << groupMember << "receive" << false;
        QTest::newRow("member, own") << groupMember << "send" << true;
        QTest::newRow("admin flag as text does not count") << adminText << "receive" << false;
        QTest::newRow("one-to-one, received") << oneToOne << "receive" << false;
        QTest::newRow("one-to-one, own") << oneToOne << "send" << true;
    }

    void recallRights()
    {
        QFETCH(QVariantMap, front);
        QFETCH(QString, action);
        QFETCH(bool, allowed);
        Message message;
        message.action = MessageAction::fromString(action);
        // Read as the open chat's info reads the record.
        const ChatInfo info(ChatFacts::fromJson(front), true);
        QCOMPARE(Conversations::canRecall(message, info.fields()), allowed);
    }

    void textSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("spans");
        QTest::newRow("plain") << "hello" << QStringList{"text:hello"};
        QTest::newRow("link then full stop")
            << "see www.a.com. ok" << QStringList{"text:see ", "link:www.a.com", "text:.", "text: ok"};
        QTest::newRow("capital WWW") << "WWW.A.COM" << QStringList{"link:WWW.A.COM"};
        QTest::newRow("scheme kept as written") << "https://a.b/c" << QStringList{"link:https://a.b/c"};
        QTest::newRow("tag") << "hi @bob and @carol!"
                             << QStringList{"text:hi ", "tag:@bob", "text: and ", "tag:@carol!"};
        QTest::newRow("app link") << "quessa://x" << QStringList{"link:quessa://x"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void textSpans()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, spans);
        const QList<TextSpan> got = MessageText::spans(text);
        QCOMPARE(kinds(got), spans);
        // The spans cover the text in order.
        int at = 0;
        for (const TextSpan &s : got) {
            QCOMPARE(s.start, at);
            at += s.length;
        }
        QCOMPARE(at, int(text.size()));
    }

    // What a tap on someone's link may open: web addresses ("www." as http) and the
    // application's own links through one handler; anything else nothing.
    void linkTargets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("address");
        QTest::newRow("www") << "www.a.com" << int(MessageText::LinkTarget::Web) << "http://www.a.com";
        QTest::newRow("https") << "HTTPS://a.com" << int(MessageText::LinkTarget::Web) << "HTTPS://a.com";
        QTest::newRow("app") << "quessa://open" << int(MessageText::LinkTarget::App) << "";
        QTest::newRow("mini program") << "#mp://x/1" << int(MessageText::LinkTarget::App) << "";
        QTest::newRow("page path") << "/pages/remove" << int(MessageText::LinkTarget::None) << "";
        QTest::newRow("file") << "file:///etc/passwd" << int(MessageText::LinkTarget::None) << "";
    }

    void linkTargets()
    {
        QFETCH(QString, url);
        QFETCH(int, target);
        QFETCH(QString, address);
        QCOMPARE(int(MessageText::targetOf(url)), target);
        if (!address.isEmpty())
            QCOMPARE(MessageText::webAddress(url), address);
        if (target == int(MessageText::LinkTarget::App)) {
            QString opened;
            MessageText::setAppLinkHandler([&opened](const QString &l) {
                opened = l;
                return true;
            });
            QVERIFY(MessageText::openLink(url));
            QCOMPARE(opened, url);
            MessageText::setAppLinkHandler({});
        }
        if (target == int(MessageText::LinkTarget::None))
            QVERIFY(!MessageText::openLink(url));
    }

    // The link colour over a text view's document whatever order its spans and document
    // come in; a text whose spans turn plain loses its colour.
    void spanColours_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("coloured");
        QTest::newRow("link") << QStringList{"doc", "link"} << "4+9";
        QTest::newRow("spans before the document") << QStringList{"link", "doc"} << "4+9";
        QTest::newRow("plain") << QStringList{"doc", "plain"} << "";
        QTest::newRow("plain, then a link") << QStringList{"doc", "plain", "link"} << "4+9";
        QTest::newRow("a link, then plain") << QStringList{"doc", "link", "plain"} << "";
    }

    void spanColours()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, coloured);
        const QString text = QStringLiteral("see www.a.com ok");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.PlainText; text: \"" + text.toUtf8() + "\" }",
                          QUrl());
        std::unique_ptr<QObject> edit(component.create());
        QVERIFY(edit);
        auto *document = edit->property("textDocument").value<QQuickTextDocument *>();
        QVERIFY(document);
        SpanHighlighter highlighter;
        for (const QString &step : steps) {
            if (step == QLatin1String("doc"))
                highlighter.setDocument(document);
            else if (step == QLatin1String("link"))
                highlighter.setSpans(MessageText::forViews(MessageText::spans(text)));
            else
                highlighter.setSpans({QVariant::fromValue(
                    TextSpan{.kind = "text", .text = text, .start = 0, .length = int(text.size())})});
        }
        QCoreApplication::processEvents();
        QStringList ranges;
        for (const QTextLayout::FormatRange &r : document->textDocument()->firstBlock().layout()->formats())
            if (r.format.foreground().color() == QColor(0xFF2440B3))
                ranges << QStringLiteral("%1+%2").arg(r.start).arg(r.length);
        QCOMPARE(ranges.join(QLatin1Char(' ')), coloured);
    }

    void tips()
    {
        QString joined;
        const QList<TextSpan> spans = MessageText::tipSpans(
            R"({"text":"%name% joined %group%","params":{"name":{"text":"Bea","link":"/pages/info"},"group":"Team"}})",
            &joined);
        QCOMPARE(joined, QStringLiteral("Bea joined Team"));
        QCOMPARE(kinds(spans), (QStringList{"link:Bea", "text: joined ", "link:Team"}));
        QCOMPARE(spans.first().url, QStringLiteral("/pages/info"));
        // A placeholder the params lack: an empty link span.
        MessageText::tipSpans(R"({"text":"a %x% b"})", &joined);
        QCOMPARE(joined, QStringLiteral("a  b"));
        // Not JSON: the whole text.
        QCOMPARE(kinds(MessageText::tipSpans("plain notice", &joined)), QStringList{"text:plain notice"});
        // Only the service's own tips may navigate.
        QVERIFY(!MessageText::openTipLink(QStringLiteral("/pages/remove"), false));
        QVERIFY(!MessageText::openTipLink(QString(), true));
    }

    void foldedPrefixEndsOnAGrapheme_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("prefix");
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");                 // one code point, two units
        const QString eAcute = QString::fromUtf8("e\xCC\x81");                      // e + combining accent
        const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3"); // two regional indicators
        QTest::newRow("inside a surrogate pair") << QString("ab" + face) << 3 << "ab";
        QTest::newRow("after the pair") << QString("ab" + face) << 4 << QString("ab" + face);
        QTest::newRow("inside a combining cluster") << QString("x" + eAcute) << 2 << "x";
        QTest::newRow("inside a flag") << QString("a" + flag) << 3 << "a";
        QTest::newRow("longer than the text") << "abc" << 10 << "abc";
    }

    void foldedPrefixEndsOnAGrapheme()
    {
        QFETCH(QString, text);
        QFETCH(int, units);
        QFETCH(QString, prefix);
        QCOMPARE(MessageText::graphemePrefix(text, units), prefix);
        QCOMPARE(MessageText::dropLastGrapheme(prefix + QString::fromUtf8("e\xCC\x81")), prefix);
    }

    // A message that cannot be stored is reported and says so, so the composer keeps it.
    void aMessageThatCannotBeCreatedIsReported()
    {
        int reports = 0;
        ImMessageAction::hooks().creationFailed = [&reports] { ++reports; };
        // A user id unfit for a file name: the database cannot open.
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("no/such")); });
        run(ImDb::close());
        const Message hello = Message::fromJson(QVariantMap{{"type", "text"}, {"data", "hello"}, {"action", "send"}});
        const std::optional<Conversation> to = Conversation::named(peer(QStringLiteral("9")));
        QVERIFY(!run(ImMessageAction::send(hello, to)));
        QCOMPARE(reports, 1);
        ImMessageAction::hooks().creationFailed = {};
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("chatviews")); });
        run(ImDb::open());
    }

    // A chat opened with only its ids (a search, a profile) gets the stored row's title,
    // and missing ids read as empty text, so it behaves as one opened from the list.
    void aChatOpenedWithOnlyItsIds()
    {
        run(
            ImDb::query(QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar) "
                                       "VALUES ('_42', '42', '', 'Stored Name', 'a.png')")));
        const Conversation opened = ChatLogic::init(QStringLiteral("ids"), {.userId = "42"});
        QCOMPARE(opened->uuid, QStringLiteral("_42"));
        QCOMPARE(ChatLogic::getInfo(opened->uuid)->facts().groupId, std::optional<QString>(QString()));
        QTRY_COMPARE(ChatLogic::getInfo(QStringLiteral("_42"))->title(), QStringLiteral("Stored Name"));
        QCOMPARE(ChatLogic::getInfo(QStringLiteral("_42"))->avatar(), QStringLiteral("a.png"));
        // A title the caller gave is kept.
        ChatLogic::init(QStringLiteral("ids2"), {.userId = "43", .title = "Given"});
        QTest::qWait(50);
        QCOMPARE(ChatLogic::getInfo(QStringLiteral("_43"))->title(), QStringLiteral("Given"));
    }

    // What the details page's switches show, from the route's texts and the open chat's
    // info over them: of the route only a boolean counts; the info's value wins over the
    // route's, and its switches read 1 and 0 as the conversation row stores them.
    void detailsSwitches_data()
    {
        QTest::addColumn<QVariantMap>("route");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("shown"); // the keys whose switch shows on
        QTest::addColumn<bool>("relationKnown");
        QTest::newRow("nothing known") << QVariantMap{} << QVariantMap{} << "" << false;
        QTest::newRow("route texts") << QVariantMap{{"remind", QStringList{"false"}}, {"is_top", QStringList{"true"}}}
                                     << QVariantMap{} << "remind is_top" << false;
        QTest::newRow("a route text that is no boolean")
            << QVariantMap{{"is_top", QStringList{"1"}}} << QVariantMap{} << "" << false;
        QTest::newRow("the profile's relation")
            << QVariantMap{} << QVariantMap{{"is_friend", true}, {"is_black", false}, {"remind", true}} << "is_friend"
            << true;
        QTest::newRow("the info over the route")
            << QVariantMap{{"is_top", QStringList{"true"}}, {"remind", QStringList{"false"}}}
            << QVariantMap{{"is_top", false}, {"remind", 0}} << "remind" << false;
        QTest::newRow("a relation that is no boolean stays unknown")
            << QVariantMap{} << QVariantMap{{"is_friend", 1}} << "" << false;
    }

    void detailsSwitches()
    {
        QFETCH(QVariantMap, route);
        QFETCH(QVariantMap, info);
        QFETCH(QString, shown);
        QFETCH(bool, relationKnown);
        ChatLogic::init(QStringLiteral("details"), {.userId = "77", .title = "Peer 77"});
        if (!info.isEmpty()) {
            info.insert(QStringLiteral("uuid"), QStringLiteral("_77"));
            ChatLogic::setInfo(ChatFacts::fromJson(info));
        }
        route.insert(QStringLiteral("user_id"), QStringList{QStringLiteral("77")});
        const ChatDetailsCopy copy = ChatDetails::startCopy(route);
        QCOMPARE(copy.uuid, QStringLiteral("_77"));
        QCOMPARE(copy.title, QStringLiteral("Peer 77"));
        QStringList on;
        for (const QString key : {"remind", "is_top", "is_friend", "is_black"})
            if (ChatDetails::shows(copy, key))
                on << key;
        QCOMPARE(on.join(QLatin1Char(' ')), shown);
        QCOMPARE(copy.relationKnown(), relationKnown);
        // The map the profile page and the contacts' calls read carries the known flags alone.
        const QVariantMap peer = copy.toMap();
        QCOMPARE(peer.value("user_id").toString(), QStringLiteral("77"));
        QCOMPARE(peer.contains("is_friend"), relationKnown);
        // A later change of the info reaches the copy.
        ChatLogic::setInfo({.uuid = "_77", .isBlack = true});
        QVERIFY(ChatDetails::shows(ChatDetails::followInfo(copy), QStringLiteral("is_black")));
        ChatLogic::dispose(QStringLiteral("details"));
    }

    // One object per sender, filled from the cache: a group's member record in a group, the
    // user's record otherwise; a later write of that user reaches its object alone.
    void sendersFollowTheirOwnRecord()
    {
        run(ImDb::query(QStringLiteral("INSERT INTO chat_user (user_id, name, avatar) VALUES ('s1', 'Sam', 's.png'), "
                                       "('s2', 'Tia', 't.png')")));
        run(ImDb::query(QStringLiteral("INSERT INTO group_chat_user (flag, group_id, user_id, name, avatar) "
                                       "VALUES ('g9_s2', 'g9', 's2', 'Tia in g9', 'g.png')")));
        ImMessageActionQml *qml = ImMessageActionQml::create(nullptr, nullptr);
        qml->forgetSenders();
        SenderInfo *sam = qml->sender(QStringLiteral("s1"));
        SenderInfo *tia = qml->sender(QStringLiteral("s2"));
        QVERIFY(sam && tia && sam != tia);
        QCOMPARE(qml->sender(QStringLiteral("s1")), sam);
        QVERIFY(!qml->sender(QString()));
        QCOMPARE(sam->name(), QString());

        qml->loadSender(QStringLiteral("s1"), QString());
        qml->loadSender(QStringLiteral("s2"), QStringLiteral("g9"));
        QTRY_COMPARE(sam->name(), QStringLiteral("Sam"));
        QTRY_COMPARE(tia->name(), QStringLiteral("Tia in g9"));
        QCOMPARE(sam->avatar(), QStringLiteral("s.png"));
        QCOMPARE(tia->avatar(), QStringLiteral("g.png"));

        // A refreshed profile of Sam (the friend record's path into the cache).
        QSignalSpy samName(sam, &SenderInfo::nameChanged);
        QSignalSpy samAvatar(sam, &SenderInfo::avatarChanged);
        QSignalSpy tiaName(tia, &SenderInfo::nameChanged);
        Global::instance()->setChatUser(QStringLiteral("s1"), UserInfo::fromJson({{"user_id", "s1"}, {"name", "Samuel"},
                                                                   {"avatar", "s.png"}}));
        QCOMPARE(sam->name(), QStringLiteral("Samuel"));
        QCOMPARE(samName.size(), 1);
        QCOMPARE(samAvatar.size(), 0);
        QCOMPARE(tiaName.size(), 0);
        Global::instance()->clearSessionData();
    }

    // A look-up of the session before does not fill a sender of the session after, whether
    // it was still queued or on its way when the session ended; the end of a session
    // empties the objects.
    void aSenderOfAnEndedSessionStaysOut_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("queued") << false;
        QTest::newRow("on its way") << true;
    }

    void aSenderOfAnEndedSessionStaysOut()
    {
        QFETCH(bool, started);
        run(ImDb::query(QStringLiteral("INSERT OR REPLACE INTO chat_user (user_id, name) VALUES ('old', 'Old'), "
                                       "('new', 'New')")));
        ImMessageActionQml *qml = ImMessageActionQml::create(nullptr, nullptr);
        qml->forgetSenders();
        SenderInfo *old = qml->sender(QStringLiteral("old"));
        SenderInfo *fresh = qml->sender(QStringLiteral("new"));
        Global::instance()->setChatUser(QStringLiteral("old"), UserInfo::fromJson({{"user_id", "old"}, {"name", "Shown before"}}));
        QCOMPARE(old->name(), QStringLiteral("Shown before"));

        qml->loadSender(QStringLiteral("old"), QString());
        if (started)
            QCoreApplication::processEvents();
        Session::advance();
        Global::instance()->clearSessionData();
        QCOMPARE(old->name(), QString());
        // A look-up of the new session, asked after the old one, ends after it.
        qml->loadSender(QStringLiteral("new"), QString());
        QTRY_COMPARE(fresh->name(), QStringLiteral("New"));
        QCoreApplication::processEvents();
        QCOMPARE(old->name(), QString());
        Global::instance()->clearSessionData();
    }

    // The picker's candidates reach QML as conversations and come back as the targets of a
    // send: the copy is stored in the chosen chat.
    void forwardingTargetsRoundTheView()
    {
        run(ImDb::query(QStringLiteral("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar, updated_at) "
                                       "VALUES ('_88', '88', '', 'Fwd target', 'f.png', '2024-01-05 00:00:00')")));
        QQmlEngine engine;
        ForwardingQml *forwarding = ForwardingQml::create(&engine, &engine);
        engine.globalObject().setProperty(QStringLiteral("Forwarding"), engine.newQObject(forwarding));
        QJSValue picked;
        QJSValue keep = engine.evaluate(QStringLiteral("(function (list) { picked = list.filter(function (c) {"
                                                       " return c.title === 'Fwd target' }) })"));
        const QList<Conversation> found = run(Forwarding::candidates(QStringLiteral("Fwd target")));
        QCOMPARE(found.size(), 1);
        QVariantList asQml;
        for (const Conversation &c : found)
            asQml << QVariant::fromValue(c);
        QVERIFY(!keep.call({engine.toScriptValue(asQml)}).isError());
        picked = engine.globalObject().property(QStringLiteral("picked"));
        QCOMPARE(picked.property(QStringLiteral("length")).toInt(), 1);
        QCOMPARE(picked.property(0).property(QStringLiteral("uuid")).toString(), QStringLiteral("_88"));
        QCOMPARE(picked.property(0).property(QStringLiteral("avatar")).toString(), QStringLiteral("f.png"));
        // The page hands on the message it was opened with, as the list holds it.
        Message handed;
        handed.uuid = QStringLiteral("fwd-1");
        handed.content = QStringLiteral("handed on");
        engine.globalObject().setProperty(QStringLiteral("handed"), engine.toScriptValue(handed));
        const QJSValue sent = engine.evaluate(QStringLiteral("Forwarding.send(picked, handed, '')"));
        QVERIFY2(!sent.isError(), qPrintable(sent.toString()));
        QTRY_COMPARE(run(ImDb::query(QStringLiteral("SELECT user_id FROM message_list WHERE content='handed on'")))
                         .value(0)
                         .value(QStringLiteral("user_id"))
                         .toString(),
                     QStringLiteral("88"));
    }
};

QTEST_MAIN(TestChatViews)
#include "tst_chatviews.moc"
