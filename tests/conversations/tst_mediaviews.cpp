// The image, video, file and voice bubbles' rules: a video thumbnail made once per message
// (and again at most once when the stored one does not read), the message menu's entries
// for every kind, a received file naming a local or network path never opened or shown,
// the chat gallery, durations, every view loading in a window, and a voice note's view
// reused for another note.

// GStreamer's headers come before Qt's.
#include "TestTimes.h"
#include "TestVideos.h"
#include "ScratchDir.h"
#include "ChatViewTypes.h"
#include "ViewSupport.h"

#include "messaging/ChatLogic.h"
#include "DbTestUtil.h"
#include "conversations/FileMessage_p.h"
#include "core/Global.h"
#include "core/HttpFileCache.h"
#include "messaging/ImMessageAction.h"
#include "messaging/MessageFiles.h"
#include "conversations/MessageMedia_p.h"
#include "conversations/VoiceController_p.h"
#include "messaging/model/MessageEnums.h"
#include "core/Session.h"
#include "core/UI.h"
#include "core/ScenePictures.h"

#include <QDataStream>
#include <QMetaEnum>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtTest>
#include <QCoroFuture>
#include <QCoroQml>
#include <QPromise>

#include <cmath>
#include <memory>

using namespace dbtest;

namespace {

// A first note plays only once the sound engine has started, which on a loaded machine
// with a fresh plugin registry takes many times its usual moment.
int playWaitMs()
{
    return testtime::ms(30000);
}

// Counts its calls, so that a test can tell a reused thumbnail from one made anew. It writes a
// real PNG to the path it is given, because the tests read the result back as a picture.
class CountingStills : public VideoStills
{
public:
    int made = 0;
    QCoro::Task<bool> make(QString, QString png, QSize fit) override
    {
        ++made;
        // For a fit of 600 x 600 this gives 60 x 30.
        QImage still(fit.width() / 10, fit.height() / 20, QImage::Format_RGB32);
        still.fill(Qt::darkGreen);
        co_return still.save(png, "PNG");
    }
};

// Holds the next still it is asked for until `gate` finishes.
class GatedStills : public VideoStills
{
public:
    int made = 0;
    // Used up by the first call that finds it; calls after that run straight through.
    std::optional<QFuture<void>> gate;
    QCoro::Task<bool> make(QString, QString png, QSize) override
    {
        // Counted before the wait, so a test can see that the work has begun while it is still
        // held.
        ++made;
        if (gate) {
            // The gate is copied and cleared before the wait. Were it cleared afterwards, a second
            // make started in the meantime would be held by the same gate.
            const QFuture<void> held = *gate;
            gate.reset();
            co_await held;
        }
        QImage still(60, 30, QImage::Format_RGB32);
        still.fill(Qt::darkBlue);
        co_return still.save(png, "PNG");
    }
};

// Notes what would have been opened and opens nothing. Addresses and folder paths share one list,
// so an empty list shows that neither call was made.
class RecordingOpener : public SystemOpener
{
public:
    QStringList seen;
    bool openUrl(const QUrl &url) override
    {
        seen << url.toString();
        return true;
    }
    void showInFolder(const QString &path) override { seen << path; }
};

QString json(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Missing folders are created and an existing file is overwritten, so tests also use this to spoil
// a thumbnail. The path comes back so that the call can stand inside a message's content.
QString writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QString cacheDir()
{
    // Depends on the test mode set in initTestCase, so it must not be called before that.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

// Builds a message in memory only; store puts it in the database. The sender and the action are
// set together from `received`, so the two cannot disagree.
Message message(const QString &uuid, const QString &type, const QVariantMap &content, bool received,
                const QString &peer = QStringLiteral("p1"))
{
    Message m;
    m.uuid = uuid;
    // keyToValue gives -1 for a name the enum lacks, so the type strings in this file must be
    // spelled exactly as its keys.
    m.type = MessageType::Value(QMetaEnum::fromType<MessageType::Value>().keyToValue(type.toLatin1().constData()));
    m.userId = peer;
    m.sendUserId = received ? peer : QString();
    m.action = received ? MessageAction::receive : MessageAction::send;
    m.status = MessageStatus::read;
    m.content = json(content);
    // The same content is kept twice, as text and as an object. store writes only the text, so a
    // test that needs a damaged row changes `content` alone.
    m.body = QJsonObject::fromVariantMap(content);
    return m;
}

// The message as the views get it from the list.
QVariant shown(const Message &m)
{
    return QVariant::fromValue(m);
}

void store(const Message &m)
{
    // The status and both times are fixed, whatever the message holds, so the order of rows cannot
    // come from their times. The id is not written either: a test that needs it has to read the
    // message back.
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         {{m.uuid, m.userId, QString(), m.sendUserId, m.typeName(), m.content, m.actionName(), 3,
                           QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:00")}}));
}

// The chat's stored file messages as the message list holds them.
QList<Message> fileMessages(const QString &peer, const QList<MessageType::Value> &types)
{
    // The empty group id makes this a chat with one person. An empty list of types, as
    // storedContent passes, does not narrow the result.
    const Conversation chat = Conversation::named({{"user_id", peer}, {"group_id", ""}});
    return run(ImMessageAction::queryMessageFileList(chat, types));
}

// Reads from the database, because the Message a test holds keeps the content it was built with.
// An unknown uuid gives an empty object, on which the caller's comparison then fails.
QJsonObject storedContent(const QString &peer, const QString &uuid)
{
    for (const Message &m : fileMessages(peer, {}))
        if (m.uuid == uuid)
            return MessageMedia::content(m);
    return {};
}

// A mono 16-bit WAV of that length: a tone, so the player has something to play.
QByteArray wav(int ms)
{
    // For 600 ms this is 9600 samples, or 19200 bytes. The product is an int, which limits the
    // length to about 134 seconds.
    const int rate = 16000, samples = rate * ms / 1000;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        // A step of 0.05 radians at 16000 samples a second is a tone of about 127 Hz, at roughly a
        // quarter of full volume.
        const qint16 v = qint16(8000 * std::sin(i * 0.05));
        data.append(reinterpret_cast<const char *>(&v), 2);
    }
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while the numbers in a WAV header are
    // little-endian. The tags go through writeRawData because << would put a length before them.
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("RIFF", 4);
    // The size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk and 8
    // for the data chunk's head, then the samples. For 600 ms that is 19236.
    s << quint32(36 + data.size());
    s.writeRawData("WAVEfmt ", 8);
    // In order: the chunk's length, PCM, one channel, samples per second, bytes per second, bytes
    // per sample and bits per sample.
    s << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << quint32(data.size());
    s.writeRawData(data.constData(), data.size());
    return out;
}

// Deleted in cleanupTestCase while the application still runs: an engine left to exit
// keeps its script heap, which LeakSanitizer reports.
std::unique_ptr<QQmlEngine> sharedViewEngine;

// Made on first use, with the view types registered before the engine can load any view. The views
// are loaded from resources, hence the import path. The engine is shared between tests, so what
// one view leaves in it is still there for the next.
QQmlEngine *viewEngine()
{
    if (!sharedViewEngine) {
        viewtest::registerChatViewTypes();
        sharedViewEngine = std::make_unique<QQmlEngine>();
        sharedViewEngine->addImportPath(QStringLiteral("qrc:/"));
    }
    return sharedViewEngine.get();
}

} // namespace

// Runs the media bubbles' logic and their real views against a test database, a test cache and
// fakes for making stills and opening files. Most tests build a message, store it when the code
// under test reads or writes its row, run the asynchronous call to its end and then compare the
// result with the disk, the database or a fake's record. The still maker, the opener, the voice
// controller and the database are shared by the whole process. A test that changes one of them has
// to put it back, and the messages of different tests need uuids or peers of their own.
class TestMediaViews : public QObject
{
    Q_OBJECT

private:
    // The count runs on from test to test, so a test that checks it sets it to 0 first.
    CountingStills m_stills;
    RecordingOpener m_opener;

private slots:
    // Runs before each test and each data row, unlike initTestCase, so the watch for view warnings
    // covers them all.
    void init() { viewtest::failOnViewWarnings(); }
    void initTestCase()
    {
        // Must come first: the next lines delete the whole cache folder, and without test mode
        // that would be the user's own.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
        QDir(cacheDir()).removeRecursively();
        QDir().mkpath(cacheDir());
        ImDb::setUserIdSource([] { return QVariant(QStringLiteral("mediaviews")); });
        // Removed before it is opened, so that rows of an earlier run with the same uuids are
        // gone.
        run(ImDb::remove());
        run(ImDb::open());
        // The fakes are members of this object and are handed over as plain pointers, so
        // cleanupTestCase takes them out again before they are destroyed.
        VideoStills::set(&m_stills);
        SystemOpener::set(&m_opener);
        ChatLogic::hooks().fetchDetails = false;
    }
    void cleanupTestCase()
    {
        sharedViewEngine.reset();
        ScenePictures::release();
        VideoStills::set(nullptr);
        SystemOpener::set(nullptr);
    }

    // Made once for the message, under the message's name: a second view, or a second
    // video of the same file name, does not make it again or share it. A stored picture
    // that does not read is made again once; after that the view keeps its place holder.
    void thumbnailMadeOnce()
    {
        m_stills.made = 0;
        // Two folders but one file name: a thumbnail named after the video's file would be shared
        // between the two messages.
        const QString video = writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-a/clip.mp4")));
        const QString same = writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-b/clip.mp4")));
        const Message first = message(QStringLiteral("v1"), QStringLiteral("video"),
                                      {{"file", video}, {"time", 12}, {"send", 7}}, false);
        const Message second = message(QStringLiteral("v2"), QStringLiteral("video"), {{"file", same}}, false);
        store(first);
        store(second);
        MessageMedia *media = MessageMedia::instance();

        const QString made = run(media->makeThumbnail(first, false));
        QCOMPARE(made, MessageMedia::thumbnailPathFor(QStringLiteral("v1")));
        QVERIFY(MessageFiles::isInCache(made));
        QCOMPARE(m_stills.made, 1);
        // Single keys: what the upload wrote stays beside the thumbnail.
        const QJsonObject stored = storedContent(QStringLiteral("p1"), QStringLiteral("v1"));
        QCOMPARE(stored.value("thumb_file").toString(), made);
        QCOMPARE(stored.value("send").toInt(), 7);

        // `first` itself has not changed and still names no thumbnail, so the reuse has to come
        // from what was saved.
        QCOMPARE(run(media->makeThumbnail(first, false)), made);
        QCOMPARE(m_stills.made, 1);

        const QString other = run(media->makeThumbnail(second, false));
        QVERIFY(!other.isEmpty());
        QVERIFY(other != made);
        QCOMPARE(m_stills.made, 2);

        // The file is still there but is no picture. With true as its second argument the call
        // makes it again, which brings the count to 3. After the second spoiling the result is
        // empty and the count stays at 3.
        writeFile(made, "not a picture");
        QCOMPARE(run(media->makeThumbnail(first, true)), made);
        QCOMPARE(m_stills.made, 3);
        QVERIFY(!QImage(made).isNull());
        writeFile(made, "not a picture");
        QVERIFY(run(media->makeThumbnail(first, true)).isEmpty());
        QCOMPARE(m_stills.made, 3);
    }

    // A session that ends while a thumbnail is being made leaves nothing behind: the next
    // session makes it, whether the cut-off work is still running or has ended, and a cut-off
    // remake does not use up the one remake.
    void thumbnailCutOffBySessionEnd_data()
    {
        QTest::addColumn<bool>("remake");
        QTest::addColumn<bool>("endedFirst");
        QTest::newRow("make, cut-off work still running") << false << false;
        QTest::newRow("make, cut-off work ended") << false << true;
        QTest::newRow("remake, cut-off work still running") << true << false;
        QTest::newRow("remake, cut-off work ended") << true << true;
    }

    void thumbnailCutOffBySessionEnd()
    {
        QFETCH(bool, remake);
        QFETCH(bool, endedFirst);
        GatedStills gated;
        VideoStills::set(&gated);
        // The guard puts the shared fake back on every way out, also when a check fails and
        // returns early. Without it the still maker would remain a pointer to a dead local.
        const auto fake = qScopeGuard([this] { VideoStills::set(&m_stills); });
        // Each row has its own uuid, so none finds the thumbnail or the used-up remake of another.
        const QString uuid = QStringLiteral("cut-%1-%2").arg(remake).arg(endedFirst);
        const Message m =
            message(uuid, QStringLiteral("video"),
                    {{"file", writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-cut/clip.mp4")))}}, false);
        store(m);
        MessageMedia *media = MessageMedia::instance();

        QPromise<void> gate;
        // The promise has to be started and left unfinished for its future to hold the work back.
        gate.start();
        gated.gate = gate.future();
        std::optional<QString> cut;
        std::exception_ptr error;
        // Starts the work without waiting for it. It runs up to the gate at once, so the count
        // below is already 1; the result or the exception is written through the pointers later.
        auto cutOff = dbtest::capture(media->makeThumbnail(m, remake), &cut, &error);
        QCOMPARE(gated.made, 1);
        // The session changes while the first make is held at the gate.
        Session::advance();
        if (endedFirst) {
            gate.finish();
            // Finishing the gate only allows the work to go on; the event loop has to turn before
            // it has ended.
            QTRY_VERIFY(cutOff.isReady());
        }
        // The first call used up the gate, so this one runs through even while the other is still
        // held.
        const QString made = run(media->makeThumbnail(m, remake));
        QCOMPARE(made, MessageMedia::thumbnailPathFor(uuid));
        // A plain make takes the picture the cut-off work left behind.
        QCOMPARE(gated.made, endedFirst && !remake ? 1 : 2);
        // The held work has to end before `gated` and the promise go out of scope, and its end
        // must not disturb what the new session stored.
        if (!endedFirst) {
            gate.finish();
            QTRY_VERIFY(cutOff.isReady());
        }
        QVERIFY(!error);
        // An empty string means the work ended without a thumbnail; had it never ended, the
        // optional would hold nothing.
        QCOMPARE(cut, std::optional<QString>(QString()));
        // The cut-off work's end took nothing from the new session's work.
        QCOMPARE(storedContent(QStringLiteral("p1"), uuid).value("thumb_file").toString(), made);
        // Two makes have run by now, one cut off and one complete. The complete one used up the
        // remake, so the spoiled picture stays as it is and the count stays at 2.
        if (remake) {
            writeFile(made, "not a picture");
            QVERIFY(run(media->makeThumbnail(m, true)).isEmpty());
            QCOMPARE(gated.made, 2);
        }
    }

    // The GStreamer still maker the views use, on a real video and on a file that is
    // none, several at once as a chat of videos asks for them: the thumbnail is the
    // first frame fitted into 600 x 600, and the junk file gets none.
    void realStillsOnWorkers()
    {
        // With no fake set, the real maker is in use.
        VideoStills::set(nullptr);
        const auto fake = qScopeGuard([this] { VideoStills::set(&m_stills); });
        QDir().mkpath(testtmp::scratch().filePath(QStringLiteral("kavrel-real")));
        const QString video = testvideo::make(testtmp::scratch().filePath(QStringLiteral("kavrel-real/clip.webm")),
                                              QSize(320, 240), 0x2060C0, QStringLiteral("vp8enc ! webmmux"));
        QVERIFY2(!video.isEmpty(), "the test video could not be made");
        const QString junk = writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-real/junk.mp4")), "no video");
        QList<Message> messages;
        std::vector<QCoro::Task<QString>> making;
        for (int i = 0; i < 6; ++i) {
            // Items 2 and 5 get the junk file, the other four the video.
            const bool good = i % 3 != 2;
            messages << message(QStringLiteral("real%1").arg(i), QStringLiteral("video"),
                                {{"file", good ? video : junk}}, false);
            store(messages.last());
            // All six are started here and awaited only in the next loop, so they are under way
            // together and one that fails has others beside it.
            making.push_back(MessageMedia::instance()->makeThumbnail(messages.last(), false));
        }
        for (int i = 0; i < 6; ++i) {
            const QString made = run(std::move(making[i]));
            if (i % 3 == 2) {
                // A failed make must leave no file either, or a later call could take it for a
                // finished thumbnail.
                QVERIFY(made.isEmpty());
                QVERIFY(!QFile::exists(MessageMedia::thumbnailPathFor(QStringLiteral("real%1").arg(i))));
                continue;
            }
            QCOMPARE(made, MessageMedia::thumbnailPathFor(QStringLiteral("real%1").arg(i)));
            const QImage still(made);
            // The clip is 320 x 240. The factor 600 / 320 = 1.875 takes it to 600 x 450, so a
            // small frame is enlarged too.
            QCOMPARE(still.size(), QSize(600, 450));
            // VP8 is lossy, so each colour channel may be off by up to 24 from the colour the clip
            // was made with.
            const QRgb centre = still.pixel(still.rect().center());
            QVERIFY2(qAbs(qRed(centre) - 0x20) <= 24 && qAbs(qGreen(centre) - 0x60) <= 24
                         && qAbs(qBlue(centre) - 0xC0) <= 24,
                     qPrintable(QString::number(centre, 16)));
        }
    }

    void thumbnailOfReceivedLocalPathNeverMade()
    {
        m_stills.made = 0;
        // The file really exists, so an empty result comes from the message being received and not
        // from a missing file.
        const QString elsewhere = writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-c/clip.mp4")));
        const Message m = message(QStringLiteral("v3"), QStringLiteral("video"), {{"file", elsewhere}}, true);
        QVERIFY(run(MessageMedia::instance()->makeThumbnail(m, false)).isEmpty());
        QCOMPARE(m_stills.made, 0);
    }

    // The menu of each kind, own and received, as the bubbles build it.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("groupAdmin");
        QTest::addColumn<QStringList>("entries");
        const QString ownFile = writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-menu/photo.png")));
        const QString inCache = writeFile(QDir(cacheDir()).filePath(QStringLiteral("Downloads/copy.pdf")));
        const QString cachedAddress = QStringLiteral("https://h.invalid/cached.png");
        // A file at the cache's own path for the address is what makes the address count as
        // cached; `address` gets none.
        writeFile(HttpFileCache::instance()->pathFor(cachedAddress));
        const QString address = QStringLiteral("https://h.invalid/fresh.png");
        const QString outside = writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-menu/secret.pdf")));
        // The lists differ by two rules. "recall" needs an own message or a group admin, and
        // "folder" needs a file that is on disk and may be used. Where a received path may not be
        // used, "save" goes as well, and the separators with it.
        const QStringList all{"forward", "recall", "separator", "save", "folder", "separator", "delete", "multiple"};
        const QStringList noFolder{"forward", "recall", "separator", "save", "separator", "delete", "multiple"};
        const QStringList received{"forward", "separator", "save", "folder", "separator", "delete", "multiple"};
        const QStringList receivedNoFolder{"forward", "separator", "save", "separator", "delete", "multiple"};
        const QStringList bare{"forward", "delete", "multiple"};

        QTest::newRow("own image on disk") << "image" << false << ownFile << false << all;
        // An own image that is gone loses only "folder"; "save" is still offered.
        QTest::newRow("own image gone") << "image" << false << "/nonexistent/x.png" << false << noFolder;
        QTest::newRow("received image, address not cached") << "image" << true << address << false << receivedNoFolder;
        QTest::newRow("received image, address cached") << "image" << true << cachedAddress << false << received;
        QTest::newRow("own video on disk") << "video" << false << ownFile << false << all;
        QTest::newRow("received video in cache") << "video" << true << inCache << false << received;
        QTest::newRow("received file in cache") << "file" << true << inCache << false << received;
        QTest::newRow("received file outside cache") << "file" << true << outside << false << bare;
        QTest::newRow("received file, UNC path") << "file" << true << "\\\\host\\share\\plan.pdf" << false << bare;
        QTest::newRow("received file, file: address") << "file" << true << "file:///etc/hosts" << false << bare;
        // The same file as two rows above, but being an admin adds "recall".
        QTest::newRow("received file, group admin") << "file" << true << inCache << true << all;
        QTest::newRow("own voice") << "sound" << false << ownFile << false
                                   << QStringList{"recall", "delete", "multiple"};
        QTest::newRow("received voice") << "sound" << true << inCache << false << QStringList{"delete", "multiple"};
        QTest::newRow("own voice call") << "voice_call" << false << QString() << false
                                        << QStringList{"delete", "multiple"};
        // An admin gains nothing here: a call has no "recall" entry for anyone.
        QTest::newRow("received video call")
            << "video_call" << true << QString() << true << QStringList{"delete", "multiple"};
    }

    void menuEntries()
    {
        QFETCH(QString, type);
        QFETCH(bool, received);
        QFETCH(QString, file);
        QFETCH(bool, groupAdmin);
        QFETCH(QStringList, entries);
        Message m = message(QStringLiteral("m"), type, {{"file", file}}, received);
        ChatInfo::Fields front;
        // A group message needs both its own group id and the chat's group flag; admin is set on
        // the chat's side.
        if (groupAdmin) {
            m.groupId = QStringLiteral("g1");
            front.group = true;
            front.admin = true;
        }
        QCOMPARE(run(MessageMenu::entries(m, front)), entries);
    }

    void saveNames()
    {
        // Only a file message gives its name. An image gives none even when its content has one,
        // and a name that is a number gives none either, with no falling back to the path.
        QCOMPARE(MessageMenu::saveName(message("f", "file", {{"file", "/x/a.bin"}, {"name", "plan.pdf"}}, false)),
                 QStringLiteral("plan.pdf"));
        QCOMPARE(MessageMenu::saveName(message("i", "image", {{"file", "/x/a.png"}, {"name", "n.png"}}, false)),
                 QString());
        QCOMPARE(MessageMenu::saveName(message("f", "file", {{"file", "/x/a.bin"}, {"name", 5}}, false)), QString());
    }

    // A received message naming a local or network path: no tap, picture, menu entry or
    // viewer ever reaches the file.
    void receivedPathNeverOpened_data()
    {
        QTest::addColumn<QString>("file");
        // This file and the next exist on disk, so they are refused for where they are and not for
        // being missing.
        QTest::newRow("local path") << writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-open/plan.pdf")));
        QTest::newRow("local image") << writeFile(testtmp::scratch().filePath(QStringLiteral("kavrel-open/p.png")));
        QTest::newRow("UNC path") << "\\\\host\\share\\plan.pdf";
        QTest::newRow("UNC with slashes") << "//host/share/plan.pdf";
        QTest::newRow("file: address of a host") << "file://host/share/plan.pdf";
        QTest::newRow("file: address") << "file:///etc/hosts";
    }

    void receivedPathNeverOpened()
    {
        QFETCH(QString, file);
        // The opener is shared by all rows, and the last check needs its list to hold only what
        // this row caused.
        m_opener.seen.clear();
        const Message m = message(QStringLiteral("r1"), QStringLiteral("file"), {{"file", file}}, true);
        QVERIFY(run(FileMessage::open(m)).isEmpty());
        QVERIFY(MessageMedia::imageUrl(m, file).isEmpty());
        QVERIFY(MessageMenu::filePathOf(m).isEmpty());
        QVERIFY(!run(MessageMenu::entries(m, {})).contains(QStringLiteral("save")));
        // With true, galleryOf is asked for this one picture alone, so the message need not be
        // stored.
        const MessageMedia::Gallery gallery = run(
            MessageMedia::galleryOf(message("r1", "image", {{"file", file}}, true), true));
        QVERIFY(gallery.files.isEmpty());
        MessageMedia::instance()->playVideo(message("r1", "video", {{"file", file}}, true));
        // Lets the event loop turn once, so that an opening queued by playVideo would be on record
        // before the check.
        QTest::qWait(0);
        QVERIFY2(m_opener.seen.isEmpty(), qPrintable(m_opener.seen.join(',')));
    }

    // The third of five opens at its place; a damaged row is skipped and a received row
    // naming a path outside the cache is left out.
    void galleryOfTheChat()
    {
        // A peer of its own keeps the images stored by other tests out of this gallery.
        const QString peer = QStringLiteral("g5");
        for (int i = 0; i < 5; ++i) {
            const Message m = message(QStringLiteral("img%1").arg(i), QStringLiteral("image"),
                                      {{"file", QStringLiteral("https://h.invalid/%1.png").arg(i)}}, i % 2 == 1, peer);
            store(m);
            // Both rows go in between img1 and img2. img2 is thus the fifth stored row, yet must
            // be at index 2 once these two are left out.
            if (i == 1) {
                Message damaged = message(QStringLiteral("bad"), QStringLiteral("image"), {}, true, peer);
                // Only the text is spoiled, since that is what store writes.
                damaged.content = QStringLiteral("{not json");
                store(damaged);
                store(
                    message(QStringLiteral("far"), QStringLiteral("image"), {{"file", "/etc/hosts.png"}}, true, peer));
            }
        }
        Message pressed;
        // The pressed message is read back because its id is given by the database; the id check
        // below also fails if img2 was not found.
        for (const Message &m : fileMessages(peer, {MessageType::image}))
            if (m.uuid == QStringLiteral("img2"))
                pressed = m;
        QVERIFY(pressed.id != 0);
        const MessageMedia::Gallery gallery = run(MessageMedia::galleryOf(pressed, false));
        const QStringList files = gallery.files;
        QCOMPARE(files.size(), 5);
        QCOMPARE(gallery.index, 2);
        QCOMPARE(files.at(2), QStringLiteral("https://h.invalid/2.png"));
        // The second argument limits the gallery to the pressed picture, although the chat has
        // more.
        const MessageMedia::Gallery single = run(MessageMedia::galleryOf(pressed, true));
        QCOMPARE(single.files, QStringList{QStringLiteral("https://h.invalid/2.png")});
    }

    void durations_data()
    {
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59") << QVariant(59) << "00:59";
        QTest::newRow("60") << QVariant(60) << "01:00";
        // 3725 = 62 * 60 + 5: minutes run past 59 and do not become hours.
        QTest::newRow("3725") << QVariant(3725) << "62:05";
        // A missing duration gives no text at all, which differs from a real length of "00:00".
        QTest::newRow("none") << QVariant() << "";
    }
    void durations()
    {
        QFETCH(QVariant, seconds);
        QFETCH(QString, text);
        QCOMPARE(MessageMedia::formatDuration(seconds), text);
    }

    void uploadProgress_data()
    {
        QTest::addColumn<QVariantMap>("content");
        QTest::addColumn<double>("progress");
        QTest::newRow("a quarter") << QVariantMap{{"send", 512}, {"total", 2048}} << 0.25;
        // A total of 0 gives 0 and is never divided by.
        QTest::newRow("total 0") << QVariantMap{{"send", 512}, {"total", 0}} << 0.0;
        QTest::newRow("no total") << QVariantMap{{"send", 512}} << 0.0;
        QTest::newRow("nothing sent yet") << QVariantMap{{"total", 2048}} << 0.0;
        // 4096 / 2048 would be 2, so the result is capped at 1.
        QTest::newRow("more sent than in all") << QVariantMap{{"send", 4096}, {"total", 2048}} << 1.0;
    }
    void uploadProgress()
    {
        QFETCH(QVariantMap, content);
        QFETCH(double, progress);
        QCOMPARE(MessageMedia::uploadProgress(QJsonObject::fromVariantMap(content)), progress);
    }

    // Every view builds in a window with what its callers give it; the bubbles with a
    // message of their kind, the viewers with a file.
    void viewsLoad_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        // Lies in the cache because most messages below are received, and a received path is only
        // shown from there.
        const QString png = QDir(cacheDir()).filePath(QStringLiteral("Downloads/view.png"));
        QDir().mkpath(QFileInfo(png).absolutePath());
        QImage(40, 30, QImage::Format_RGB32).save(png);
        QTest::newRow("image") << "MessageImage.qml"
                               << QVariantMap{{"message", shown(message("a", "image", {{"file", png}}, true))}};
        QTest::newRow("broken image") << "MessageImage.qml"
                                      << QVariantMap{
                                             {"message", shown(message("b", "image", {{"file", "/gone.png"}}, false))}};
        // The picture also stands in as the video file, and further down as the voice file: these
        // views only have to load, not to play.
        QTest::newRow("video")
            << "MessageVideo.qml"
            << QVariantMap{
                   {"message", shown(message("c", "video", {{"file", png}, {"thumb_file", png}, {"time", 61}}, true))}};
        QTest::newRow("file")
            << "MessageFileView.qml"
            << QVariantMap{{"message", shown(message("d", "file",
                                                     {{"file", "https://h.invalid/p.pdf"}, {"size", "5 MB"}}, true))}};
        QTest::newRow("voice")
            << "VoicePlayer.qml"
            << QVariantMap{
                   {"message",
                    shown(message("e", "sound", {{"file", png}, {"time", 5}, {"waveform_data", QVariantList{1, 4, 2}}},
                                  true))}};
        QTest::newRow("toolbar") << "MessageToolbar.qml"
                                 << QVariantMap{{"message", shown(message("f", "image", {{"file", png}}, true))}};
        QTest::newRow("gallery") << "VymImageGallery.qml"
                                 << QVariantMap{{"files", QStringList{png, png}}, {"index", 1}};
        QTest::newRow("video player") << "ChatVideoPlayer.qml" << QVariantMap{{"file", QStringLiteral("/gone.mp4")}};
    }
    void viewsLoad()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        QQmlEngine *engine = viewEngine();
        QQuickWindow window;
        window.resize(400, 400);
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Kavrel/Conversations/") + file));
        // The properties are set while the object is being created, so the view's first bindings
        // already see its message.
        QObject *made = component.createWithInitialProperties(properties);
        QVERIFY2(made, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(made);
        QVERIFY(item);
        // This makes the window the visual parent only. The test still owns the object and deletes
        // it below, before the window is destroyed.
        item->setParentItem(window.contentItem());
        window.show();
        // Gives the view time to load its pictures and lay itself out, so that a warning from that
        // work falls within this test.
        QTest::qWait(50);
        delete made;
    }

    // Once its still is there, a video's box takes the still's shape and the still covers
    // all of it: the black beneath is then not drawn, so no corner may show the window.
    void videoStillCoversItsBox_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(320, 180);
        QTest::newRow("tall") << QSize(180, 320);
        QTest::newRow("square") << QSize(90, 90);
        // Two odd sides are likely to give a box whose edges do not fall on whole pixels, where a
        // gap would show first.
        QTest::newRow("odd") << QSize(333, 217);
    }
    void videoStillCoversItsBox()
    {
        QFETCH(QSize, size);
        // The size is part of the name because Qt caches pictures by address: with one name for
        // all rows, a later row could be shown an earlier one's still.
        const QString png = QDir(cacheDir()).filePath(QStringLiteral("Downloads/still-%1x%2.png").arg(size.width()).arg(size.height()));
        QDir().mkpath(QFileInfo(png).absolutePath());
        QImage still(size, QImage::Format_RGB32);
        still.fill(QColor(200, 30, 40));
        QVERIFY(still.save(png));
        QQuickWindow window;
        // White window, red still and black backdrop: whatever shows at a corner can be told
        // apart.
        window.setColor(Qt::white);
        window.resize(400, 400);
        QQmlComponent component(viewEngine(), QUrl(QStringLiteral("qrc:/Kavrel/Conversations/MessageVideo.qml")));
        const Message m = message(QStringLiteral("still-%1").arg(size.width()), QStringLiteral("video"),
                                      {{"file", QStringLiteral("/gone.mp4")}, {"thumb_file", png}, {"time", 5}}, true);
        std::unique_ptr<QObject> made(component.createWithInitialProperties({{"message", shown(m)}}));
        QVERIFY2(made, qPrintable(component.errorString()));
        auto *video = qobject_cast<QQuickItem *>(made.get());
        video->setParentItem(window.contentItem());
        // A fractional position puts the edges between pixels, as happens while a list scrolls.
        video->setPosition({10.5, 20.25});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *shown = viewtest::firstNamed(video, QStringLiteral("videoStill"));
        QVERIFY(shown);
        // 1 is Image.Ready; a picture that failed to load would never reach it.
        QTRY_COMPARE(shown->property("status").toInt(), 1);
        const QRectF box = video->mapRectToScene(QRectF(0, 0, video->width(), video->height()));
        // A collapsed box would bring the four corners together and make the check below mean
        // little.
        QVERIFY(box.width() > 50 && box.height() > 50);
        // Looked up whether visible or not, as it is expected to be hidden.
        QQuickItem *backdrop = viewtest::oneNamed(video, QStringLiteral("videoBackdrop"), viewtest::Visibility::Any);
        QVERIFY(backdrop);
        QTRY_VERIFY(!backdrop->isVisible());
        const QImage shot = window.grabWindow();
        const QColor red(200, 30, 40);
        // Edges between pixels may be blended with the window, so each sample lies 1.5 pixels
        // inside. With the box at 10.5, 20.25 the first one is pixel 12, 22.
        for (const QPointF &corner : {box.topLeft() + QPointF(1.5, 1.5), box.topRight() + QPointF(-1.5, 1.5),
                                      box.bottomLeft() + QPointF(1.5, -1.5), box.bottomRight() + QPointF(-1.5, -1.5)})
            QCOMPARE(shot.pixelColor(corner.toPoint()), red);
    }

    // Pictures decode in the background at the idle priority: the frames of a scroll keep
    // the cores while the pictures coming into view are read.
    void picturesDecodeAtIdlePriority()
    {
        const QString png = QDir(cacheDir()).filePath(QStringLiteral("Downloads/idle.png"));
        QDir().mkpath(QFileInfo(png).absolutePath());
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(png));
        // An engine of its own: the shared one's loading thread may be lowered already.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Asked anew each time, because the engine has no loading thread until a first picture is
        // requested.
        const auto loader = [&engine] { return MessageMedia::pictureLoader(&engine); };
        QQuickWindow window;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Kavrel/Conversations/MessageImage.qml")));
        const Message m = message(QStringLiteral("idle"), QStringLiteral("image"), {{"file", png}}, true);
        // The views and the component are declared after the engine, so they are destroyed before
        // it.
        std::unique_ptr<QObject> first(component.createWithInitialProperties({{"message", shown(m)}}));
        QVERIFY2(first, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(first.get())->setParentItem(window.contentItem());
        QTRY_VERIFY(loader());
        // The next picture a bubble asks for finds the thread the first one started.
        std::unique_ptr<QObject> second(component.createWithInitialProperties({{"message", shown(m)}}));
        QVERIFY(second);
        // Compared at once and without retrying: the priority has to be lowered by the time the
        // second view exists.
        QCOMPARE(loader()->priority(), QThread::IdlePriority);
        auto *secondItem = qobject_cast<QQuickItem *>(second.get());
        QQuickItem *picture = viewtest::firstNamed(secondItem, QStringLiteral("messagePicture"));
        QVERIFY(picture);
        // The second picture still gets loaded, so the low priority delays the work but does not
        // stop it.
        QTRY_COMPARE(picture->property("status").toInt(), 1);
    }

    // With the real player: when a tapped note ends, the next unread received note plays
    // and its own slider moves, not only the first one's.
    void autoPlayedNoteShowsItsProgress()
    {
        // The files lie where voicePathFor puts them, so both notes are found without a download.
        // The first lasts 0.6 seconds, so it ends soon after the tap.
        const Message first = message(
            QStringLiteral("n1"), QStringLiteral("sound"),
            {{"file", writeFile(MessageFiles::voicePathFor("https://h.invalid/n1.wav"), wav(600))}, {"time", 1}}, true);
        Message second = message(
            QStringLiteral("n2"), QStringLiteral("sound"),
            {{"file", writeFile(MessageFiles::voicePathFor("https://h.invalid/n2.wav"), wav(6000))}, {"time", 2}},
            true);
        // Has to be set before the message source below copies both notes; the first one stays
        // read, as message() makes it.
        second.status = MessageStatus::unread;
        // The checks below run while the second note plays: long enough for a loaded machine.
        VoiceController *voice = VoiceController::instance();
        // The second note stands before the first in this list, yet it is the one to follow it.
        voice->setMessageSource([=] { return QList<Message>{second, first}; });
        // An empty marker keeps the played notes from being marked as read anywhere.
        voice->setReadMarker([](const Message &) {});

        QQuickWindow window;
        window.resize(800, 300);
        QQmlComponent component(viewEngine(), QUrl(QStringLiteral("qrc:/Kavrel/Conversations/VoicePlayer.qml")));
        std::unique_ptr<QObject> one(component.createWithInitialProperties({{"message", shown(first)}}));
        std::unique_ptr<QObject> two(component.createWithInitialProperties({{"message", shown(second)}}));
        QVERIFY2(one && two, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(one.get())->setParentItem(window.contentItem());
        qobject_cast<QQuickItem *>(two.get())->setParentItem(window.contentItem());
        qobject_cast<QQuickItem *>(two.get())->setY(150);
        window.show();
        // Both rows must have their file ready, or the second could not start when the first ends.
        QTRY_VERIFY(one->property("ready").toBool() && two->property("ready").toBool());

        QMetaObject::invokeMethod(one.get(), "startPlay");
        // The first note has to be seen moving before the wait for the next one, which shows that
        // the change came from playing on to the end.
        QTRY_VERIFY_WITH_TIMEOUT(one->property("progress").toReal() > 0, playWaitMs());
        QTRY_COMPARE_WITH_TIMEOUT(voice->currentUuid(), QStringLiteral("n2"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(two->property("progress").toReal() > 0, playWaitMs());
        QVERIFY(two->property("playing").toBool());
        // Its own length, not the one of the note before it.
        QCOMPARE(qint64(two->property("duration").toReal()), voice->getDuration());
        // The controller is shared. Left alone, it would go on playing and offer these two notes
        // to the next test.
        voice->stop();
        voice->setMessageSource({});
    }

    // A list row reused for another note while the first one plays: the row shows the
    // new note stopped, at its start, with its own file; the first keeps playing.
    void playingNoteRowReusedForAnother()
    {
        // Six seconds keep the first note playing through all the checks below; the path is kept
        // to show later that the row has let go of it.
        const QString firstFile = writeFile(MessageFiles::voicePathFor("https://h.invalid/r1.wav"), wav(6000));
        const Message first = message(QStringLiteral("r1"), QStringLiteral("sound"), {{"file", firstFile}, {"time", 6}},
                                      true);
        const Message second = message(
            QStringLiteral("r2"), QStringLiteral("sound"),
            {{"file", writeFile(MessageFiles::voicePathFor("https://h.invalid/r2.wav"), wav(600))}, {"time", 1}}, true);
        VoiceController *voice = VoiceController::instance();
        voice->setReadMarker([](const Message &) {});
        QQuickWindow window;
        window.resize(800, 300);
        QQmlComponent component(viewEngine(), QUrl(QStringLiteral("qrc:/Kavrel/Conversations/VoicePlayer.qml")));
        std::unique_ptr<QObject> row(component.createWithInitialProperties({{"message", shown(first)}}));
        QVERIFY2(row, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(row.get())->setParentItem(window.contentItem());
        window.show();
        QTRY_VERIFY(row->property("ready").toBool());
        QMetaObject::invokeMethod(row.get(), "startPlay");
        QTRY_VERIFY_WITH_TIMEOUT(row->property("progress").toReal() > 0, playWaitMs());

        // Only the property changes, as when a list hands the row another note.
        row->setProperty("message", shown(second));
        // These three are compared before the event loop turns, so the row has to reset itself
        // within the change and not a moment later.
        QCOMPARE(row->property("playing").toBool(), false);
        QCOMPARE(row->property("progress").toReal(), 0.0);
        QCOMPARE(row->property("duration").toReal(), 0.0);
        QTRY_VERIFY(row->property("ready").toBool());
        QVERIFY(row->property("localFile").toString() != firstFile);
        // Reusing the row must not stop the player, which is still on the first note.
        QCOMPARE(voice->currentUuid(), QStringLiteral("r1"));
        // The first note's progress stays off the row.
        QTest::qWait(300);
        QCOMPARE(row->property("progress").toReal(), 0.0);
        voice->stop();
    }
};

QTEST_MAIN(TestMediaViews)
#include "tst_mediaviews.moc"
