// The composer of a chat page in the home frame: files dropped on it (a folder, more than
// 1 GiB, exactly 1 GiB, three files giving "Send(3)" and three messages), the overlay
// while files are dragged over it, the file tool's dialog, the emoji picker writing into
// the input, the screenshot menu's confirmation, and the call buttons of a one-to-one chat.

#include "core/AppRouter.h"
#include "ChatViewTypes.h"
#include "messaging/ChatLogic.h"
#include "conversations/ComposerTools_p.h"
#include "conversations/Conversations.h"
#include "DbTestUtil.h"
#include "conversations/Emoji_p.h"
#include "messaging/FileAction.h"
#include "messaging/FileSendAction.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "core/Localization.h"
#include "core/Navigator.h"
#include "conversations/ScreenCapture_p.h"
#include "shell/frame/ShellPages.h"
#include "core/UI.h"
#include "ViewSupport.h"
#include "core/WidgetNotify.h"
#include "core/ScenePictures.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroQml>

using namespace dbtest;

namespace {

// Encodes a filled w x h picture to PNG bytes in memory, giving the fake capture data that an
// image item can really decode.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before save(), which then fills bytes directly.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A failed open leaves no file and reports nothing. QFile does not create parent folders, so a
// missing folder shows up later as a missing file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Stands in for the real screen capture and finishes without suspending. Callers tell the modes
// apart by where the picture arrives: on disk at path for a screen, in the returned bytes
// otherwise.
class FakeCapture : public ScreenCapture
{
public:
    // An empty array plays the user cancelling. It is set before each capture and handed out
    // unchanged.
    QByteArray answer;
    // The screen writes its file; a region or window returns the bytes (none: cancelled).
    QCoro::Task<QByteArray> capture(Mode mode, QString path) override
    {
        const bool screen = mode == Mode::Screen;
        if (screen && !answer.isEmpty())
            writeFile(path, answer);
        if (screen)
            co_return QByteArray();
        co_return answer;
    }
};

// Answers the file dialog at once with a prepared list and records how it was asked, so no native
// window opens and blocks the run.
class FakeDialogs : public FileDialogs
{
public:
    QStringList answer;
    QString filter;
    bool multiple = false;
    QCoro::Task<QStringList> openFiles(QString f, bool m) override
    {
        filter = f;
        multiple = m;
        co_return answer;
    }
    QCoro::Task<QString> saveFile(QString) override { co_return QString(); }
};

// Records each call request instead of starting one. The bool of a pair is isVideo, and the order
// of the list is the order of the clicks.
class FakeCalls : public CallStarter
{
public:
    QList<QPair<Conversation, bool>> started;
    void start(Conversation chat, bool isVideo) override { started.append({chat, isVideo}); }
};

// Creates or truncates the file and sets its length, so the content is only zero bytes. It returns
// the path to let calls be nested inside a URL list.
QString sized(const QString &path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.resize(size); // sparse: no gigabyte is written
    return path;
}

// Script errors of the composer's views (a missing import shows only when a view loads).
QStringList &viewErrors()
{
    // A static inside the function is built on first use, so the message handler can append
    // whenever a message arrives.
    static QStringList errors;
    return errors;
}
// Set when the handler is installed and null until then. Forwarding to it keeps the normal test
// output.
QtMessageHandler previousHandler = nullptr;
void recordViewErrors(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Both parts must match: a message from another module, or one from these views without the
    // word "Error", is only passed on.
    if (message.contains(QLatin1String("qrc:/Kavrel/Conversations/")) && message.contains(QLatin1String("Error")))
        viewErrors().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TestComposer : public QObject
{
    Q_OBJECT

private:
    QQmlApplicationEngine *m_engine = nullptr;
    // The engine's root object, so it dies with m_engine and must not be deleted separately or
    // used after that.
    QQuickWindow *m_window = nullptr;
    // The three fakes are registered by address, so cleanupTestCase() has to unregister them
    // before this object goes away.
    FakeCapture m_capture;
    FakeDialogs m_dialogs;
    FakeCalls m_calls;
    QTemporaryDir m_dir;

    QList<QQuickItem *> named(const QString &name) const { return viewtest::named(m_window->contentItem(), name); }
    QQuickItem *one(const QString &name) const { return viewtest::oneNamed(m_window->contentItem(), name); }
    // The centre in scene coordinates, which are the window coordinates that the mouse and drag
    // events expect.
    QPoint centre(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(m_window, button, {}, centre(item));
    }
    Navigator *root() const { return AppRouter::rootNavigator(); }
    // The dialog or confirmation on top of the root navigator, if any.
    QVariantMap topDialog() const
    {
        // Anything other than a dialog on top, or an empty navigator, gives an empty map. Tests
        // therefore compare with QVariantMap() to say that no dialog is shown.
        NavEntry *top = root()->top();
        return top && top->kind() == NavEntry::Dialog ? top->properties() : QVariantMap();
    }
    void closeDialogs()
    {
        // Stops at the first entry that is not a dialog, so stacked dialogs all go while the page
        // below them stays.
        while (root()->top() && root()->top()->kind() == NavEntry::Dialog)
            root()->pop();
    }
    // Returns once the chat can be clicked. A failed check inside leaves only this helper, not the
    // test that called it.
    void openChat(const QVariantMap &chat)
    {
        AppRouter::toChat(chat);
        QTRY_VERIFY(one(QStringLiteral("composerInput")));
        // The input alone proves nothing when another chat was open before, as when going from Bob
        // to Team. Waiting for the title makes sure the composer belongs to the new chat.
        QTRY_COMPARE(one(QStringLiteral("messageSender"))->property("chat").value<Conversation>()->title,
                     chat.value("title").toString());
        // The page has slid in: the composer lies inside the window.
        QTRY_VERIFY(QRectF(QPointF(0, 0), m_window->size())
                        .contains(one(QStringLiteral("messageSender"))
                                      ->mapRectToScene(one(QStringLiteral("messageSender"))->boundingRect())));
    }
    // Plays a whole drag at the centre of the input: enter, move, then drop or leave. The overlay
    // is checked between move and end, while the drag is still under way.
    void drag(const QList<QUrl> &urls, bool drop)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = centre(one(QStringLiteral("composerInput")));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so the event and the mime data can live on the
        // stack.
        QCoreApplication::sendEvent(m_window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &move);
        QVERIFY(one(QStringLiteral("dropOverlay")));
        if (drop) {
            QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_window, &dropped);
        } else {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(m_window, &leave);
        }
    }
    MessageListModel *list(const QString &key) const { return ChatLogic::getMessageList(key); }

private slots:
    // Qt Test runs this before each test function and each data row, so the rule holds for all of
    // them.
    void init() { viewtest::failOnViewWarnings(); }
    void initTestCase()
    {
        // Moves the standard paths to test locations. It must come first: screenshots() deletes
        // the images folder in the cache, which would otherwise be the user's own.
        QStandardPaths::setTestModeEnabled(true);
        // Installed before the engine loads any view, so errors raised during loading are recorded
        // too.
        previousHandler = qInstallMessageHandler(recordViewErrors);
        // Points the service at the local machine, so the messages sent here do not reach a real
        // server.
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        viewtest::registerChatViewTypes();
        WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("composer")); });
        // Removing the database before opening it keeps messages of an earlier run out of the
        // counts below.
        run(ImDb::remove());
        run(ImDb::open());
        ScreenCapture::set(&m_capture);
        FileDialogs::set(&m_dialogs);
        CallStarter::set(&m_calls);
        // The test video is ten zero bytes and has no duration to read, so a fixed value is
        // supplied.
        FileSendAction::setDurationReader([](QString) -> QCoro::Task<qint64> { co_return 3; });

        // The tests compare English texts such as "Send(3)", so the locale must not depend on the
        // machine.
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
        m_engine->load(QUrl(QStringLiteral("qrc:/Kavrel/Core/ImApp.qml")));
        // A failed load leaves the list empty. Stopping here keeps first() from being called on
        // it.
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        m_window->resize(1000, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // The inner navigator appears only after the window has loaded, and openChat() needs the
        // home frame in place.
        QTRY_VERIFY(AppRouter::innerNavigator());
        openChat({{"user_id", "bob"}, {"group_id", ""}, {"title", "Bob"}});
    }

    void cleanupTestCase()
    {
        // Sends still under way at the end (a failed upload's status) end with the views.
        viewtest::quitAsTheApplication();
        // The views go before the fakes are unregistered, so no living view is left to reach for a
        // cleared one.
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        ScreenCapture::set(nullptr);
        FileDialogs::set(nullptr);
        CallStarter::set(nullptr);
    }

    // Runs after each test and data row, which is why drops() may leave its dialog open. The error
    // list is not emptied, so an error found once also fails the cleanups that follow.
    void cleanup()
    {
        closeDialogs();
        QCOMPARE(viewErrors(), QStringList());
    }

    void drops_data()
    {
        QTest::addColumn<QList<qint64>>("sizes"); // -1: a folder
        QTest::addColumn<QString>("dialog");      // the refusal, or the confirmation's button
        QTest::newRow("a folder") << QList<qint64>{-1} << "Currently not supported for sending folders";
        QTest::newRow("a file and a folder") << QList<qint64>{10, -1} << "Currently not supported for sending folders";
        // 1073741825 is 1024 * 1024 * 1024 + 1, one byte over the limit. The small file beside it
        // shows that a single oversized file refuses the whole drop.
        QTest::newRow("more than 1 GiB") << QList<qint64>{10, 1073741825}
                                         << "Sending files exceeding 1GB is not supported";
        QTest::newRow("exactly 1 GiB") << QList<qint64>{1073741824} << "Send(1)";
        QTest::newRow("three files") << QList<qint64>{1, 2, 3} << "Send(3)";
    }

    void drops()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, dialog);
        QTemporaryDir dir;
        QList<QUrl> urls;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("d%1.bin").arg(i));
            // A negative size makes a directory: for {10, -1}, d0.bin is a ten-byte file and
            // d1.bin a folder.
            if (sizes[i] < 0)
                QDir().mkpath(path);
            else
                sized(path, sizes[i]);
            urls << QUrl::fromLocalFile(path);
        }
        // Taken before the drop, so that depth + 1 means one entry was pushed, be it a refusal or
        // a confirmation.
        const int depth = root()->depth();
        drag(urls, true);
        QTRY_COMPARE(root()->depth(), depth + 1);
        const QVariantMap shown = topDialog();
        // The expected text selects the branch: "Send(" means a confirmation listing the files,
        // anything else is the message of a refusal.
        if (dialog.startsWith(QLatin1String("Send("))) {
            QCOMPARE(shown.value("confirmText").toString(), dialog);
            const QVariantMap content = shown.value("contentProperties").toMap();
            QCOMPARE(content.value("files").toList().size(), sizes.size());
            QCOMPARE(content.value("chat").toMap().value("title").toString(), QStringLiteral("Bob"));
        } else {
            QCOMPARE(shown.value("message").toString(), dialog);
            // A refusal offers no choice: it has no confirm text, or no cancel button. A missing
            // showCancel reads as false and passes as well.
            QVERIFY(!shown.contains("confirmText") || shown.value("showCancel").toBool() == false);
        }
        QVERIFY(!one(QStringLiteral("dropOverlay")));
    }

    void dragOverAndAwayLeavesNoOverlay()
    {
        drag({QUrl::fromLocalFile(sized(m_dir.filePath(QStringLiteral("away.txt")), 4))}, false);
        QTRY_VERIFY(!one(QStringLiteral("dropOverlay")));
        QCOMPARE(topDialog(), QVariantMap());
    }

    // Confirmed, the three files become three messages of the chat, in order, by type.
    void threeDroppedFilesAreSent()
    {
        QImage(4, 4, QImage::Format_RGB32).save(m_dir.filePath(QStringLiteral("a.png")));
        // Only a.png holds a real picture. The other two are zero bytes, so their types cannot
        // come from the content.
        const QList<QUrl> urls{QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("a.png"))),
                               QUrl::fromLocalFile(sized(m_dir.filePath(QStringLiteral("b.mp4")), 10)),
                               QUrl::fromLocalFile(sized(m_dir.filePath(QStringLiteral("c.pdf")), 10))};
        MessageListModel *model = list(QStringLiteral("_bob"));
        QVERIFY(model);
        const int before = model->count();
        drag(urls, true);
        QTRY_COMPARE(topDialog().value("confirmText").toString(), QStringLiteral("Send(3)"));
        root()->top()->trigger(QStringLiteral("confirm"));
        QTRY_COMPARE(model->count(), before + 3);
        const QStringList types{"image", "video", "file"};
        QStringList seen;
        for (int i = 0; i < model->count(); ++i)
            seen << model->get(i).typeName();
        // Counts over the whole chat, so no earlier test may have sent an image, video or file to
        // Bob. Qt Test runs the slots in order of declaration, and screenshots(), which adds
        // images, comes later.
        for (const QString &t : types)
            QCOMPARE(seen.count(t), 1);
    }

    void fileToolTakesEveryChosenFile()
    {
        QStringList files;
        for (int i = 0; i < 10; ++i)
            files << sized(m_dir.filePath(QStringLiteral("pick%1.txt").arg(i)), 5);
        m_dialogs.answer = files;
        click(one(QStringLiteral("fileTool")));
        QTRY_COMPARE(topDialog().value("confirmText").toString(), QStringLiteral("Send(10)"));
        QVERIFY(m_dialogs.multiple);
        // The first confirmation has to go, or the check for no dialog after the second click
        // would find it.
        closeDialogs();
        // Cancelling the dialog shows nothing.
        m_dialogs.answer.clear();
        click(one(QStringLiteral("fileTool")));
        // Nothing happens that could be waited for, so a short fixed wait gives a wrong dialog
        // time to appear.
        QTest::qWait(50);
        QCOMPARE(topDialog(), QVariantMap());
    }

    // Two openings, two picks: both at the cursor, the menu closed after each, the input
    // focused, the recent list updated.
    void emojiGoIntoTheInputAtTheCursor()
    {
        QQuickItem *input = one(QStringLiteral("composerInput"));
        input->setProperty("text", QStringLiteral("ab"));
        // Set after the text, because assigning text moves the cursor. Position 1 lies between "a"
        // and "b".
        input->setProperty("cursorPosition", 1);
        for (int round = 0; round < 2; ++round) {
            QQuickItem *face = one(QStringLiteral("faceTool"));
            click(face);
            QTRY_VERIFY(one(QStringLiteral("emojiBox")));
            QQuickItem *grid = one(QStringLiteral("emojiGrid"));
            // The grid can exist before its cells do, and a click at that moment would hit
            // nothing.
            QTRY_VERIFY(grid->property("count").toInt() > 0);
            // The first cell of the smileys tab.
            const QPoint first = grid->mapToScene(QPointF(grid->property("cellWidth").toReal() / 2,
                                                          grid->property("cellHeight").toReal() / 2))
                                     .toPoint();
            QTest::mouseClick(m_window, Qt::LeftButton, {}, first);
            QTRY_VERIFY(!one(QStringLiteral("emojiBox")));
        }
        const QString grinning = EmojiTable::all().at(EmojiTable::inCategory(EmojiTable::Smileys).first()).text;
        // Round one turns "ab" into a, emoji, b with the cursor behind the emoji; round two
        // inserts there again. A cursor reset to the end would put the second one after "b".
        QCOMPARE(input->property("text").toString(), QStringLiteral("a") + grinning + grinning + QStringLiteral("b"));
        QTRY_VERIFY(input->hasActiveFocus());
        QCOMPARE(EmojiRecent::instance()->list().value(0), grinning);
        // Picked twice but listed once: a repeated pick must not add a duplicate.
        QCOMPARE(EmojiRecent::instance()->list().count(grinning), 1);
    }

    void screenshots_data()
    {
        // The mode is also the index into entries and texts in screenshots(): 0 region, 1 window,
        // 2 full screen.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("send");
        QTest::newRow("region cancelled") << 0 << true << false;
        QTest::newRow("window sent") << 1 << false << true;
        QTest::newRow("full screen sent") << 2 << false << true;
        QTest::newRow("full screen, confirmation cancelled") << 2 << false << false;
    }

    void screenshots()
    {
        QFETCH(int, mode);
        QFETCH(bool, cancelled);
        QFETCH(bool, send);
        const QDir images(
            QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("images")));
        // The folder is made again when it is missing.
        QDir(images).removeRecursively();
        // 40 x 30 gives the aspect checked below as height over width: 30 / 40 = 0.75.
        m_capture.answer = cancelled ? QByteArray() : png(40, 30);
        MessageListModel *model = list(QStringLiteral("_bob"));
        const int before = model->count();
        QQuickItem *tool = one(QStringLiteral("capTool"));
        QVERIFY(tool);
        const char *entries[] = {"regionEntry", "windowEntry", "screenEntry"};
        auto *entry = tool->property(entries[mode]).value<QObject *>();
        QVERIFY(entry);
        const QStringList texts{"Custom region", "Select window", "Full screen screenshot"};
        QCOMPARE(entry->property("text").toString(), texts[mode]);
        // Triggers the menu entry directly, so the menu need not be open.
        QMetaObject::invokeMethod(entry, "trigger");
        if (cancelled) {
            QTest::qWait(50);
            QCOMPARE(topDialog(), QVariantMap());
            return;
        }
        QTRY_VERIFY(one(QStringLiteral("screenshotPicture")));
        QCOMPARE(topDialog().value("confirmText").toString(), QStringLiteral("Send"));
        QCOMPARE(topDialog().value("title").toString(), QStringLiteral("Tip"));
        QCOMPARE(one(QStringLiteral("screenshotPicture"))->property("aspect").toReal(), 0.75);
        const QStringList shots = images.entryList({QStringLiteral("cap_*.png")}, QDir::Files);
        // The folder was removed at the start, so a single cap_ file can only come from this
        // capture. Region and window pictures are still only in memory here.
        QCOMPARE(shots.size(), mode == 2 ? 1 : 0);
        root()->top()->trigger(send ? QStringLiteral("confirm") : QStringLiteral("cancel"));
        if (!send) {
            QTRY_COMPARE(topDialog(), QVariantMap());
            // Cancelling sends nothing, yet the full screen file stays on disk.
            QCOMPARE(images.entryList({QStringLiteral("cap_*.png")}, QDir::Files), shots);
            QCOMPARE(model->count(), before);
            return;
        }
        QTRY_COMPARE(model->count(), before + 1);
        // The newest row comes first.
        const Message newest = model->get(0);
        QCOMPARE(newest.type, MessageType::image);
        const QString file = newest.body.value("file").toString();
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        // A full screen shot is sent from the file already written, while the bytes of a window
        // are first saved under a cache_ name.
        if (mode == 2)
            QCOMPARE(QFileInfo(file).fileName(), shots.first());
        else
            QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("cache_")));
    }

    // Declared last because it leaves the group chat open, and the other tests expect Bob's.
    void callButtons()
    {
        m_calls.started.clear();
        click(one(QStringLiteral("voiceCallButton")));
        click(one(QStringLiteral("videoCallButton")));
        // Compared without waiting, so a click has to reach the call starter directly.
        QCOMPARE(m_calls.started.size(), 2);
        QCOMPARE(m_calls.started[0].first->userId, QStringLiteral("bob"));
        QCOMPARE(m_calls.started[0].second, false);
        QCOMPARE(m_calls.started[1].second, true);
        // A group chat has the three tools and no call buttons.
        openChat({{"user_id", ""}, {"group_id", "g1"}, {"title", "Team"}});
        QVERIFY(!one(QStringLiteral("voiceCallButton")));
        QVERIFY(!one(QStringLiteral("videoCallButton")));
        QVERIFY(one(QStringLiteral("faceTool")) && one(QStringLiteral("fileTool")) && one(QStringLiteral("capTool")));
    }
};

QTEST_MAIN(TestComposer)
#include "tst_composer.moc"
