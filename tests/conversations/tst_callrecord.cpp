// The call-record bubble: the line it shows for every end reason and duration, its
// picture, the bubble row choosing it for both record types, and a tap that calls the
// chat's peer back with a call of the same kind. Its menu's entries are tst_mediaviews'.
#include "ChatViewTypes.h"
#include "DbTestUtil.h"
#include "ViewSupport.h"

#include "conversations/ComposerTools_p.h"
#include "core/Localization.h"
#include "core/ScenePictures.h"
#include "messaging/ChatLogic.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace dbtest;

namespace {

// Takes the place of the app's call starter, so a tap on a record places no call but leaves one
// entry here: the chat to call, and true for a video call. tapCallsBack reads the entries after
// its click.
class FakeCalls : public CallStarter
{
public:
    QList<QPair<Conversation, bool>> started;
    void start(Conversation chat, bool isVideo) override { started.append({chat, isVideo}); }
};

// The list is a local static, built on first use, so the plain handler function below can reach it
// without a test object. Nothing empties it: a recorded warning is still there for each later
// cleanup().
QStringList &viewWarnings()
{
    static QStringList list;
    return list;
}
QtMessageHandler previousHandler = nullptr;
// Collects the messages that name a QML file followed by a colon, the form in which the QML engine
// reports a view's faults, then passes every message on so that the test log stays complete.
void recordViewWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Debug and info are excluded by name because QtMsgType is not numbered by severity: QtInfoMsg
    // has the highest value, so a "greater than" test would let it in.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml:")))
        viewWarnings().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The record as the views get it from the list: a Message.
QVariant record(const QString &type, const QString &data, bool received = true)
{
    Message m;
    m.uuid = QStringLiteral("r1");
    // The type is looked up by the enum key's exact spelling. A misspelt type in a data row gives
    // -1 here instead of a compile error.
    m.type = MessageType::Value(QMetaEnum::fromType<MessageType::Value>().keyToValue(type.toLatin1().constData()));
    m.userId = QStringLiteral("p1");
    // A received record names the peer as its sender; an own record has an empty sender, while
    // userId stays the peer in both directions.
    m.sendUserId = received ? QStringLiteral("p1") : QString();
    m.action = received ? MessageAction::receive : MessageAction::send;
    m.status = MessageStatus::read;
    m.content = data;
    // Decoded as a stored row is: only an object counts.
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    // For text such as "[Voice call]" or an empty string, fromJson yields no object, so body stays
    // as constructed and only content holds the raw text. The "not JSON" and "no content" rows
    // depend on this.
    if (Message::hasBody(m.type) && doc.isObject())
        m.body = doc.object();
    return QVariant::fromValue(m);
}

// Builds a record's JSON text. An invalid QVariant leaves "seconds" out altogether, so
// content("dropped", {}) gives {"type":"dropped"}, while "61" stays a JSON string and 61 a number.
QString content(const QString &reason, const QVariant &seconds)
{
    QJsonObject o{{QStringLiteral("type"), reason}};
    if (seconds.isValid())
        o.insert(QStringLiteral("seconds"), QJsonValue::fromVariant(seconds));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

class TestCallRecord : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    FakeCalls m_calls;

    // The view of `file` in the window, made with these properties; owned by the caller.
    QQuickItem *make(const QString &file, const QVariantMap &properties)
    {
        // The properties are set before creation completes, so a view's required properties are
        // satisfied and its first bindings already see the message. The component may go at
        // return; the made object outlives it.
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Kavrel/Conversations/") + file));
        QObject *made = component.createWithInitialProperties(properties);
        if (!made)
            qWarning().noquote() << component.errorString();
        auto *item = qobject_cast<QQuickItem *>(made);
        // This sets the visual parent only, which puts the item in the window's scene. It does not
        // pass ownership, so the caller's unique_ptr must still delete the item.
        if (item)
            item->setParentItem(m_window->contentItem());
        return item;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        previousHandler = qInstallMessageHandler(recordViewWarnings);
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        // The expected lines in texts_data are English, so the locale is fixed whatever the
        // machine's own is.
        I18n::instance()->setRequestedLocale(QStringLiteral("en_US"));
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("callrecord")); });
        run(ImDb::remove());
        run(ImDb::open());
        ChatLogic::hooks().fetchDetails = false;
        // The starter is given the address of a member, so cleanupTestCase has to set it back to
        // null before this object goes.
        CallStarter::set(&m_calls);
        viewtest::registerChatViewTypes();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(500, 300);
        QVERIFY(viewtest::showWindow(m_window.get()));
    }
    void cleanupTestCase()
    {
        // The window goes before the engine, whose views were shown in it; the message handler is
        // put back last, so it still sees what the teardown prints.
        m_window.reset();
        m_engine.reset();
        ScenePictures::release();
        CallStarter::set(nullptr);
        qInstallMessageHandler(previousHandler);
    }
    // Runs after each data row, so a view that shows the right text still fails its row if it
    // logged a QML warning.
    void cleanup() { QCOMPARE(viewWarnings(), QStringList()); }

    void texts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        const QString voice = QStringLiteral("voice_call"), video = QStringLiteral("video_call");
        const QString voiceIcon = QStringLiteral("voice_call.png"), videoIcon = QStringLiteral("video_call.png");
        QTest::newRow("cancel") << voice << content("cancel", 0) << "Call cancelled" << voiceIcon;
        QTest::newRow("stop") << video << content("stop", 0) << "Other devices have been processed" << videoIcon;
        QTest::newRow("hang_up, 0 s") << voice << content("hang_up", 0) << "Call duration 00:00" << voiceIcon;
        QTest::newRow("hang_up, 7 s") << video << content("hang_up", 7) << "Call duration 00:07" << videoIcon;
        QTest::newRow("hang_up, 65 s") << voice << content("hang_up", 65) << "Call duration 01:05" << voiceIcon;
        QTest::newRow("hang_up, 750 s") << voice << content("hang_up", 750) << "Call duration 12:30" << voiceIcon;
        // Minutes are not carried into hours: 6005 s is 100 * 60 + 5, shown as 100:05.
        QTest::newRow("hang_up, 100 min 5 s") << voice << content("hang_up", 6005) << "Call duration 100:05" << voiceIcon;
        QTest::newRow("refuse") << voice << content("refuse", 0) << "Call rejected" << voiceIcon;
        QTest::newRow("timeout") << video << content("timeout", 0) << "Call not answered" << videoIcon;
        QTest::newRow("busy") << voice << content("busy", 0) << "Busy line" << voiceIcon;
        QTest::newRow("failed") << voice << content("failed", 0) << "Connect failed" << voiceIcon;
        QTest::newRow("error") << video << content("error", 0) << "Abnormal call" << videoIcon;
        // 59 and 60 seconds sit on either side of the carry into minutes: 00:59, then 01:00.
        QTest::newRow("dropped, 59 s") << video << content("dropped", 59) << "Call dropped 00:59" << videoIcon;
        QTest::newRow("dropped, 60 s") << voice << content("dropped", 60) << "Call dropped 01:00" << voiceIcon;
        QTest::newRow("dropped, no seconds") << voice << content("dropped", {}) << "Call dropped 00:00" << voiceIcon;
        QTest::newRow("hang_up, seconds as text") << voice << content("hang_up", "61") << "Call duration 01:01"
                                                  << voiceIcon;
        // A negative duration counts as zero rather than showing a minus sign.
        QTest::newRow("hang_up, negative seconds") << voice << content("hang_up", -5) << "Call duration 00:00"
                                                   << voiceIcon;
        QTest::newRow("unknown reason") << voice << content("later", 3) << "Call failed" << voiceIcon;
        // The reason has to match as a whole; containing "cancel" is not enough, and the markup
        // must not reach the line.
        QTest::newRow("markup as reason") << voice << content("<b>cancel</b>", 0) << "Call failed" << voiceIcon;
        // Unreadable content is not shown as it stands. The line falls back to "Call failed", and
        // the picture still follows the message type.
        QTest::newRow("not JSON") << video << QStringLiteral("[Voice call]") << "Call failed" << videoIcon;
        QTest::newRow("no content") << voice << QString() << "Call failed" << voiceIcon;
    }
    void texts()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        std::unique_ptr<QQuickItem> view(make(QStringLiteral("CallRecordWidget.qml"), {{"message", record(type, data)}}));
        QVERIFY(view);
        QQuickItem *line = viewtest::oneNamed(view.get(), QStringLiteral("callRecordText"));
        QVERIFY(line);
        QCOMPARE(line->property("text").toString(), text);
        QCOMPARE(line->property("textFormat").toInt(), 0); // Text.PlainText
        QCOMPARE(line->property("color").value<QColor>(), QColor(QStringLiteral("#222222")));
        QQuickItem *picture = viewtest::oneNamed(view.get(), QStringLiteral("callRecordIcon"));
        QVERIFY(picture);
        // The slash makes the whole file name count; without it, a longer name that merely ends in
        // "voice_call.png" would pass.
        QVERIFY2(picture->property("source").toUrl().path().endsWith(QLatin1Char('/') + icon),
                 qPrintable(picture->property("source").toString()));
        QCOMPARE(picture->width(), 20.0);
        // The same line in the other direction.
        std::unique_ptr<QQuickItem> own(
            make(QStringLiteral("CallRecordWidget.qml"), {{"message", record(type, data, false)}}));
        // Both views are in the window at this point, so the search starts at the second view and
        // cannot find the first one's line.
        QCOMPARE(viewtest::oneNamed(own.get(), QStringLiteral("callRecordText"))->property("text").toString(), text);
    }

    // The bubble rows show both record types with the record's view, on both sides.
    void bubbleRowsShowTheRecord_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("received");
        QTest::newRow("received voice") << "voice_call" << true;
        QTest::newRow("own video") << "video_call" << false;
    }
    void bubbleRowsShowTheRecord()
    {
        QFETCH(QString, type);
        QFETCH(bool, received);
        std::unique_ptr<QQuickItem> row(
            make(QStringLiteral("MessageBubbleRow.qml"),
                 {{"message", record(type, content("hang_up", 65), received)}, {"received", received}, {"width", 500}}));
        QVERIFY(row);
        // Retried, because the row may create its content after the row itself is made.
        QTRY_VERIFY(viewtest::oneNamed(row.get(), QStringLiteral("callRecord")));
        QCOMPARE(viewtest::oneNamed(row.get(), QStringLiteral("callRecordText"))->property("text").toString(),
                 QStringLiteral("Call duration 01:05"));
        // Visibility::Any also catches a placeholder that is present but hidden, so the row must
        // not have made one at all.
        QVERIFY(!viewtest::firstNamed(row.get(), QStringLiteral("placeholderContent"), viewtest::Visibility::Any));
    }

    // A tap calls the peer of the chat in front with a call of the record's kind.
    void tapCallsBack_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("video");
        QTest::newRow("voice record") << "voice_call" << false;
        QTest::newRow("video record") << "video_call" << true;
    }
    void tapCallsBack()
    {
        QFETCH(QString, type);
        QFETCH(bool, video);
        const QVariantMap chat{{"uuid", "p1"}, {"user_id", "p1"}, {"group_id", ""}, {"title", "Pat"}, {"avatar", ""}};
        // The chat has to be open before the tap, since the call goes to the peer of the chat in
        // front; the matching dispose at the end closes it for the next row.
        ChatLogic::init(QStringLiteral("callrecord-page"), ChatFacts::fromJson(chat));
        // The fake is shared by both data rows; without this the second row would count two calls
        // instead of one.
        m_calls.started.clear();
        std::unique_ptr<QQuickItem> view(
            make(QStringLiteral("CallRecordWidget.qml"), {{"message", record(type, content("busy", 0))}}));
        QVERIFY(view);
        // The picture alone is 20 wide, so a greater width means the text has been laid out and
        // the middle of the view is a real point to click.
        QTRY_VERIFY(view->width() > 20);
        const QPoint at = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
        // Compared at once, without retrying: the call must start within the click itself, and
        // only once.
        QCOMPARE(m_calls.started.size(), 1);
        QCOMPARE(m_calls.started.first().first->userId, QStringLiteral("p1"));
        QCOMPARE(m_calls.started.first().second, video);
        ChatLogic::dispose(QStringLiteral("callrecord-page"));
    }
};

QTEST_MAIN(TestCallRecord)
#include "tst_callrecord.moc"
