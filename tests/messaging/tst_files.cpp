// Files against the local service: sendFileMsg's decision tree (upload, reuse of the
// uploaded address, the cached copy of a web address, paths that may not be uploaded),
// sendFiles' checks (exactly 1 GiB and one byte more on sparse files, folders, the order
// and types of three files), downloads named by the engine, and which files a delete or
// a clear may remove.

#include "EngineFixture.h"
#include "ScratchDir.h"

#include "core/AppRouter.h"
#include "messaging/FileAction.h"
#include "messaging/FileSendAction.h"
#include "core/HttpFileCache.h"
#include "messaging/MessageFiles.h"
#include "messaging/model/MessageEnums.h"
#include "core/Navigator.h"
#include "core/api/chat_api.h"
#include "core/UI.h"
#include "messaging/db/ImDb.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <QCoroTimer>

using namespace enginetest;

namespace {

// Writes a small image that really decodes and hands the path back, so it can stand inside an
// expression. The folder must exist: QImage::save() does not create it, and its result is not
// looked at here.
QString pngFile(const QString &path)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path, "PNG");
    return path;
}

// Created on demand, because the tests put files there themselves before the engine may have had a
// reason to make the folder.
QString cacheDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(dir);
    return dir;
}

// Empty when there is no such row, which json() turns into an empty map. A check that a key is
// absent therefore also passes for a missing row and needs a check of a present key beside it.
QString contentOf(const QString &uuid)
{
    const auto row = messageRow(uuid);
    return row ? row->value(QStringLiteral("content")).toString() : QString();
}

// Text that does not parse, or is not an object, gives an empty map and no error.
QVariantMap json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
}

// A save dialog that answers with a fixed place.
class FixedSaveDialog : public FileDialogs
{
public:
    // Set by the test before the dialog is installed; saveFile() returns it as the user's choice.
    QString target;
    QCoro::Task<QStringList> openFiles(QString, bool) override { co_return {}; }
    QCoro::Task<QString> saveFile(QString) override { co_return target; }
};

// An open dialog that notes what it was asked for and answers nothing.
class NotingOpenDialog : public FileDialogs
{
public:
    // Both values start as the dialog's "nothing asked" state and are overwritten by openFiles(),
    // so a test can read them after the picker has returned.
    QString filter;
    bool multiple = false;
    QCoro::Task<QStringList> openFiles(QString f, bool m) override
    {
        filter = f;
        multiple = m;
        co_return {};
    }
    QCoro::Task<QString> saveFile(QString) override { co_return {}; }
};

} // namespace

// All tests share one service, one signed-in engine and one connection of Bob's, and neither the
// rows nor the request log are reset between them. Each test therefore makes new uuids or uses a
// peer of its own, and compares upload counts with a number taken at its start.
class TestFiles : public QObject
{
    Q_OBJECT

private:
    EngineFixture e;
    QTemporaryDir outside; // a folder that is neither the cache nor picked

    // Counts over the whole log of the service, earlier tests included, so only the difference
    // between two calls says something about the step in between.
    int uploads() const
    {
        int n = 0;
        for (const QJsonValue &v : e.f.service.requestLog())
            if (v.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api/v1/user/chat/upload"))
                ++n;
        return n;
    }

    Conversation bobChat() const { return Conversation::named({{QStringLiteral("user_id"), kBob}}); }

    // Reads the row afresh, so the message carries the status and content stored at this moment.
    // Without a row it is built from an empty map.
    static Message storedMessage(const QString &uuid) { return Message::fromRow(messageRow(uuid).value_or(QVariantMap())); }

    // The error text a task ends with; empty on success. `missing`: whether it was refused
    // as a file that is not there.
    static QString failureOf(QCoro::Task<> task, bool *missing = nullptr)
    {
        // Cleared first, so the flag is also right when the task succeeds or ends with another
        // kind of exception.
        if (missing)
            *missing = false;
        try {
            dbtest::run(std::move(task));
        } catch (const RequestError &err) {
            // The texts differ between the causes ("File is not exists", "Cache file is not
            // exists"), so the kind is what tells a missing file from other request errors.
            if (missing)
                *missing = err.kind() == RequestError::MissingFile;
            return err.message();
        } catch (const std::exception &err) {
            return QString::fromUtf8(err.what());
        }
        return {};
    }

    // The content travels as JSON text inside the "data" string, not as a nested object. The uuid
    // is given here so that a test can look for the row even when the send was refused.
    static Message imageMessage(const QString &file)
    {
        return Message::fromJson(QVariantMap{
            {QStringLiteral("uuid"), newUuid()},
            {QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("data"),
             QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("file"), file}}).toJson())}});
    }

    static Navigator *root() { return AppRouter::rootNavigator(); }

private slots:
    // The order matters: the service has to answer before Alice can sign in, and the engine starts
    // with her session. Bob connects last, as the peer who sees what really goes out.
    void initTestCase()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        ImMessageAction::Timings t;
        // Ten minutes, longer than the tests take, so that a retry by timer does not add uploads
        // or frames to the ones they count.
        t.retryMs = 600000;
        QVERIFY(e.startEngine(t));
        QVERIFY(e.connectBob());
    }

    void cleanupTestCase() { e.stopEngine(); }

    // Runs before every test and every data row, so a message left over from the one before is not
    // taken for an answer in the next.
    void init() { e.bobPush->skipReceived(); }

    // A count above 1 is what turns on multiple selection: 9 and 2 do, 1 does not. The last row
    // asks for "custom" without any extension and still expects the image filter, because
    // chooseImage() does not go by the type.
    void pickerOptionsReachTheDialog_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("multiple");
        QTest::newRow("any, one") << "any" << QStringList() << 1 << false << QString() << false;
        QTest::newRow("several") << "any" << QStringList() << 9 << false << QString() << true;
        QTest::newRow("dots dropped") << "custom" << QStringList{".pdf", "txt"} << 1 << false << "(*.pdf *.txt)" << false;
        QTest::newRow("audio") << "audio" << QStringList() << 2 << false << "(*.mp3 *.aac *.wav *.m4a *.ogg)" << true;
        QTest::newRow("image whatever the type")
            << "custom" << QStringList() << 1 << true << "(*.png *.jpg *.jpeg *.gif *.bmp *.webp)" << false;
    }
    void pickerOptionsReachTheDialog()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, extensions);
        QFETCH(int, count);
        QFETCH(bool, image);
        NotingOpenDialog dialog;
        FileDialogs::set(&dialog);
        const PickerOptions options{.type = type, .extensions = extensions, .count = count};
        const QStringList picked =
            dbtest::run(image ? FileAction::chooseImage(options) : FileAction::chooseFile(options));
        // Taken out before the first check: a failing check returns from the function, and the
        // dialog is a local object that must not stay installed after that.
        FileDialogs::set(nullptr);
        QVERIFY(picked.isEmpty());
        QTEST(dialog.filter, "filter");
        QTEST(dialog.multiple, "multiple");
    }

    // The refusal is an exception thrown inside the coroutine; it reaches the test when
    // dbtest::run() waits for the task. It must not be mistaken for a cancelled dialog, which
    // gives an empty list.
    void anUnknownPickerTypeIsRefused()
    {
        NotingOpenDialog dialog;
        FileDialogs::set(&dialog);
        const PickerOptions options{.type = QStringLiteral("document")};
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, dbtest::run(FileAction::chooseFile(options)));
        FileDialogs::set(nullptr);
    }

    // Follows one image through three states of its row: first send with upload, resend after
    // delivery, resend after a failure. The address gained in the first step is then forwarded as
    // a new message. The upload count is compared with the same starting number throughout and has
    // to stay at one.
    void aComposerImageIsUploadedOnceAndItsAddressReused()
    {
        const QString picked = pngFile(outside.filePath(QStringLiteral("photo.png")));
        // The picture lies outside the cache, so without this the send would be refused with "File
        // is not exists", as localPathsMustBePickedOrCached() shows.
        ImMessageAction::registerPickedFile(picked);
        const QVariantMap content{{QStringLiteral("file"), picked},
                                  {QStringLiteral("thumb_file"), picked},
                                  {QStringLiteral("name"), QStringLiteral("photo.png")}};
        const int before = uploads();
        bool senderDone = false;
        const Message image = Message::fromJson(QVariantMap{
            {QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("data"), QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(content)).toJson())},
            {QStringLiteral("action"), QStringLiteral("send")}});
        // The callback takes the place of the plain send and does the upload first. It writes to
        // senderDone by reference, so the test has to see it finish before this function returns.
        const std::optional<Message> sent =
            dbtest::run(ImMessageAction::send(image, bobChat(), [&senderDone](Message m) -> QCoro::Task<> {
                co_await ImMessageAction::sendFileMsg(m);
                senderDone = true;
            }));
        QVERIFY(sent);
        const QString uuid = sent->uuid;
        const QJsonObject atBob = e.bobPush->waitForMessage(uuid);
        // Bob can have the message before the sender's coroutine has run to its end. The checks of
        // the stored row below need that end.
        QTRY_VERIFY(senderDone);
        // One upload, although "file" and "thumb_file" both name the picture.
        QCOMPARE(uploads() - before, 1);
        // What Bob got and what the own row keeps are compared apart: the wire has the web address
        // under "file", while the row has it under "url_path".
        const QVariantMap wire = json(atBob.value(QStringLiteral("data")).toString());
        QVERIFY(wire.value(QStringLiteral("file"))
                    .toString()
                    .startsWith(e.f.service.baseUrl() + QStringLiteral("/files/")));
        QVERIFY(
            !wire.value(QStringLiteral("thumb_file")).toString().startsWith(QLatin1Char('/'))); // no local path leaves
        const QVariantMap local = json(contentOf(uuid));
        QCOMPARE(local.value(QStringLiteral("url_path")).toString(), wire.value(QStringLiteral("file")).toString());
        QVERIFY(local.contains(QStringLiteral("url_thumb_file")));
        QVERIFY(local.value(QStringLiteral("send")).toLongLong() > 0);
        // Equal and above zero: the progress kept in the row stands at the full size once the
        // upload is over.
        QCOMPARE(local.value(QStringLiteral("send")), local.value(QStringLiteral("total")));
        QVERIFY(!local.contains(QStringLiteral("thumb_file")));
        // Polled, because the status changes only after the service has answered, which may be
        // later than Bob's copy.
        QTRY_COMPARE(statusOf(uuid), int(MessageStatus::unread));

        // Delivered: a resend of the row sends nothing.
        const Message row = storedMessage(uuid);
        dbtest::run(ImMessageAction::sendFileMsg(row));
        // The count is already 1, so polling for it would pass at once even if a second frame were
        // still on its way; hence the sync before it is read.
        QVERIFY(e.bobPush->sync());
        QCOMPARE(e.framesFrom(kAlice, QStringLiteral("send"), uuid), 1);

        // Failed: the resend reuses the stored address and uploads nothing.
        dbtest::run(ImMessageAction::updateMessageData(uuid, {.status = MessageStatus::error}));
        // The row is read again on purpose. The message read before still says it was delivered,
        // and with that status the resend would send nothing.
        dbtest::run(ImMessageAction::sendFileMsg(storedMessage(uuid)));
        QTRY_COMPARE(e.framesFrom(kAlice, QStringLiteral("send"), uuid), 2);
        QCOMPARE(uploads() - before, 1);

        // Forwarding an address that answers: sent as it is, no upload.
        const QString address = wire.value(QStringLiteral("file")).toString();
        // A new message with a uuid of its own and no stored row, so the address in its content is
        // all the engine has to go by.
        const Message forward = imageMessage(address);
        dbtest::run(ImMessageAction::sendFileMsg(forward, bobChat()));
        const QJsonObject forwarded = e.bobPush->waitForMessage(forward.uuid);
        QCOMPARE(json(forwarded.value(QStringLiteral("data")).toString()).value(QStringLiteral("file")).toString(),
                 address);
        QCOMPARE(uploads() - before, 1);
    }

    // The address points at the running service but names a file it does not hold, so the request
    // is answered with a failure and does not hang on an unknown host. The two halves differ only
    // in whether the cache has a copy.
    void webAddressesThatNoLongerAnswer()
    {
        const QString gone = e.f.service.baseUrl() + QStringLiteral("/files/none/gone.png");
        // Without a cached copy: refused before any row is stored.
        const Message missing = imageMessage(gone);
        bool refusedAsMissing = false;
        QCOMPARE(failureOf(ImMessageAction::sendFileMsg(missing, bobChat()), &refusedAsMissing),
                 QStringLiteral("Cache file is not exists"));
        QVERIFY(refusedAsMissing);
        // The address is tried before the insert, so a refused forward leaves no failed message
        // behind in the chat.
        QVERIFY(!messageRow(missing.uuid));

        // With a cached copy: that copy is uploaded.
        const QString copy = HttpFileCache::instance()->pathFor(gone);
        QDir().mkpath(QFileInfo(copy).path());
        pngFile(copy);
        const int before = uploads();
        const Message cached = imageMessage(gone);
        QCOMPARE(failureOf(ImMessageAction::sendFileMsg(cached, bobChat())), QString());
        QCOMPARE(uploads() - before, 1);
        const QString uuid = cached.uuid;
        // The row now names the local copy in place of the address that no longer answers.
        QCOMPARE(json(contentOf(uuid)).value(QStringLiteral("file")).toString(), copy);
        QVERIFY(!e.bobPush->waitForMessage(uuid).isEmpty());
    }

    // The rows vary where the file lies and whether it was picked. The last one shows that being
    // picked is not enough: the file must also be there.
    void localPathsMustBePickedOrCached_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QString>("failure");
        QTest::newRow("outside, never picked") << "outside" << false << "File is not exists";
        QTest::newRow("outside, picked") << "outside" << true << "";
        QTest::newRow("inside the cache") << "cache" << false << "";
        QTest::newRow("missing file") << "missing" << true << "File is not exists";
    }

    void localPathsMustBePickedOrCached()
    {
        QFETCH(QString, where);
        QFETCH(bool, picked);
        QFETCH(QString, failure);
        // A new name for each row, so a path registered as picked in one row cannot let another
        // one through.
        const QString name = newUuid() + QStringLiteral(".png");
        QString path;
        if (where == QLatin1String("cache"))
            path = pngFile(QDir(cacheDir()).filePath(name));
        else if (where == QLatin1String("outside"))
            path = pngFile(outside.filePath(name));
        else
            path = outside.filePath(name);
        if (picked)
            ImMessageAction::registerPickedFile(path);
        const Message m = imageMessage(path);
        bool refusedAsMissing = false;
        QCOMPARE(failureOf(ImMessageAction::sendFileMsg(m, bobChat()), &refusedAsMissing), failure);
        // An empty expected failure means success. One column so decides three things: the error
        // text, its kind, and whether a row was stored.
        QCOMPARE(refusedAsMissing, !failure.isEmpty());
        QCOMPARE(messageRow(m.uuid).has_value(), failure.isEmpty());
    }

    // After a restart the session's picked files are forgotten: a pending message of the
    // user's own is resent from its stored path while the file is there, and stays failed,
    // with the reason shown on a tap, when it is gone. A received row naming a local path
    // is never uploaded.
    void storedPendingFilesAfterARestart_data()
    {
        // The last row has its file in place and is refused all the same. Only the direction of
        // the message differs from the second row, so that is what has to decide.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<QString>("failure");
        QTest::newRow("own, sending, file there") << "send" << int(MessageStatus::sending) << true << "";
        QTest::newRow("own, failed, file there") << "send" << int(MessageStatus::error) << true << "";
        QTest::newRow("own, file gone") << "send" << int(MessageStatus::error) << false << "File is not exists";
        QTest::newRow("received, failed") << "receive" << int(MessageStatus::error) << true << "File is not exists";
    }

    void storedPendingFilesAfterARestart()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(bool, fileThere);
        QFETCH(QString, failure);
        // Under the outside folder and never registered as picked, which is just the state the
        // engine is in after a restart.
        const QString path = outside.filePath(newUuid() + QStringLiteral(".png"));
        if (fileThere)
            pngFile(path);
        const QString uuid = newUuid();
        const QString content = QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{QStringLiteral("file"), path}, {QStringLiteral("type"), QStringLiteral("image")}})
                .toJson(QJsonDocument::Compact));
        // Written straight to the table, so nothing of the normal send path has seen the message.
        // An own row has an empty send_user_id, a received one has Bob's id.
        dbtest::run(ImDb::insertRows(
            QStringLiteral(
                "INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, content, action, "
                "status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
            {{uuid, kBob, QString(), action == QLatin1String("receive") ? kBob : QString(), QStringLiteral("image"),
              content, action, status, QStringLiteral("2024-01-01 00:00:00"), QStringLiteral("2024-01-01 00:00:00")}}));
        const int before = uploads();
        // Empties the toast, so the text compared at the end cannot come from an earlier row.
        UI::showToast(QString());
        Message resent;
        // Only the uuid is given; path, type, peer and status have to come from the stored row.
        resent.uuid = uuid;
        dbtest::run(ImMessageAction::reSendMessage(resent));
        if (failure.isEmpty()) {
            QVERIFY(!e.bobPush->waitForMessage(uuid).isEmpty());
            QCOMPARE(uploads() - before, 1);
            QTRY_COMPARE(statusOf(uuid), int(MessageStatus::unread));
            return;
        }
        bool refusedAsMissing = false;
        // The resend above tells the user through the toast and lets no error out, so the same row
        // is sent once more directly to see the error itself.
        QCOMPARE(failureOf(ImMessageAction::sendFileMsg(storedMessage(uuid)), &refusedAsMissing), failure);
        QVERIFY(refusedAsMissing);
        // Covers both attempts, the resend and the direct send: neither may have uploaded
        // anything.
        QCOMPARE(uploads() - before, 0);
        QTRY_COMPARE(statusOf(uuid), int(MessageStatus::error));
        QCOMPARE(UI::instance()->toastText(), QStringLiteral("File not found"));
    }

    void sendFilesChecksEveryFileFirst_data()
    {
        // 1073741824 is 1024 * 1024 * 1024 and still allowed; one byte more is not. In the refused
        // rows the bad entry follows a small valid file, so a check that stopped after the first
        // entry would let them through.
        QTest::addColumn<QList<qint64>>("sizes"); // -1: a folder
        QTest::addColumn<QString>("dialog");      // empty: the confirmation shows
        QTest::newRow("exactly 1 GiB") << QList<qint64>{1073741824} << "";
        QTest::newRow("1 GiB and one byte")
            << QList<qint64>{10, 1073741825} << "Sending files exceeding 1GB is not supported";
        QTest::newRow("a folder among files")
            << QList<qint64>{10, -1, 10} << "Currently not supported for sending folders";
    }

    void sendFilesChecksEveryFileFirst()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, dialog);
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < sizes.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(i));
            if (sizes[i] < 0) {
                QDir().mkpath(path);
            } else {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                QVERIFY(f.resize(sizes[i])); // sparse: no gigabyte is written
            }
            files << path;
        }
        int confirmations = 0;
        // The presenter stands in for the confirmation window and never calls the function it is
        // given. That is why nothing may be sent even for the allowed size.
        FileSendAction::setConfirmPresenter([&](Conversation, QList<FileSendEntry> entries, QString,
                                                std::function<void()>) {
            ++confirmations;
            QCOMPARE(entries.size(), sizes.size());
        });
        MessageSenderController composer;
        int sent = 0;
        composer.attach([&sent](Message, ImMessageAction::CustomerSend) -> QCoro::Task<> {
            ++sent;
            co_return;
        });
        // A refusal is shown as a page on the root navigator, so it can be seen as one level more
        // than before.
        const int depth = root()->depth();
        dbtest::run(FileSendAction::sendFiles(files, bobChat(), &composer));
        QCOMPARE(confirmations, dialog.isEmpty() ? 1 : 0);
        QCOMPARE(sent, 0);
        if (!dialog.isEmpty()) {
            QCOMPARE(root()->depth(), depth + 1);
            QCOMPARE(root()->top()->properties().value(QStringLiteral("message")).toString(), dialog);
            // Back to the old depth, so the next data row starts without the message of this one.
            root()->pop();
        }
        // The presenter refers to local variables of this test and must not outlive them.
        FileSendAction::setConfirmPresenter(nullptr);
    }

    void threeDroppedFilesBecomeThreeMessagesInOrder()
    {
        QTemporaryDir dir;
        // Only the first file is a real image. The other two get the same four bytes, so video and
        // document can be told apart only by their names.
        const QStringList files{pngFile(dir.filePath(QStringLiteral("a.png"))), dir.filePath(QStringLiteral("b.mp4")),
                                dir.filePath(QStringLiteral("c.pdf"))};
        for (const QString &f : files.mid(1)) {
            QFile out(f);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("data");
        }
        QString confirmText;
        FileSendAction::setConfirmPresenter(
            [&](Conversation, QList<FileSendEntry>, QString text, std::function<void()> onConfirm) {
                confirmText = text;
                // Confirms at once, as if the user had pressed the button, so the sending runs in
                // the same pass.
                onConfirm();
            });
        // A slow read of the video's length does not let the file after it overtake it.
        FileSendAction::setDurationReader([](QString) -> QCoro::Task<qint64> {
            // Long enough for the document, which needs no duration, to be ready first. If each
            // message went out as soon as it was ready, the order would be image, file, video.
            co_await QCoro::sleepFor(std::chrono::milliseconds(150));
            co_return 7;
        });
        MessageSenderController composer;
        QList<Message> messages;
        composer.attach([&messages](Message m, ImMessageAction::CustomerSend) -> QCoro::Task<> {
            messages << m;
            co_return;
        });
        dbtest::run(FileSendAction::sendFiles(files, bobChat(), &composer));
        QCOMPARE(confirmText, QStringLiteral("Send(3)"));
        // Polled, because the messages behind the slow reader may still be on their way when
        // sendFiles() is done.
        QTRY_COMPARE(messages.size(), 3);
        const QStringList types{QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("file")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(messages[i].typeName(), types[i]);
            const QVariantMap content = json(messages[i].content);
            // A message carries its content twice, as text and as a parsed body, and both have to
            // say the same.
            QCOMPARE(messages[i].body.toVariantMap(), content);
            QCOMPARE(content.value(QStringLiteral("file")).toString(), files[i]);
            QCOMPARE(content.value(QStringLiteral("type")).toString(), types[i]);
            // Only the video, at index 1, has a duration; for the others the key is absent, not
            // zero.
            QCOMPARE(content.contains(QStringLiteral("time")), i == 1);
            // Sending registers each file as picked. Without that the later upload would refuse
            // these paths, since they lie outside the cache.
            QVERIFY(ImMessageAction::isPickedFile(files[i]));
        }
        QCOMPARE(json(messages[1].content).value(QStringLiteral("time")).toInt(), 7);
        // Both hooks are put back before the next part, which sends without a confirmation and
        // without a video.
        FileSendAction::setConfirmPresenter(nullptr);
        FileSendAction::setDurationReader(nullptr);

        // A screenshot as bytes: an image in the cache folder, no size or name.
        messages.clear();
        FileSendOptions shot;
        shot.fileBytes = QByteArray("png bytes");
        shot.type = QStringLiteral("image");
        // No path is given, so the bytes have to be written to a file first. They are no real PNG;
        // the ending therefore cannot have come from looking into them.
        dbtest::run(FileSendAction::send(&composer, QString(), shot));
        QCOMPARE(messages.size(), 1);
        const QVariantMap content = json(messages[0].content);
        const QString file = content.value(QStringLiteral("file")).toString();
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("cache_")));
        QVERIFY(file.endsWith(QStringLiteral(".png")));
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(cacheDir()).absoluteFilePath());
        QCOMPARE(content.value(QStringLiteral("size")).toString(), QString());
    }

    void downloadsAreNamedByTheEngine_data()
    {
        // Only a plain ending of the last path segment is kept. "a.tar.gz" gives ".gz", the dot in
        // the folder "1.d" does not count, and in the query row ".png" is taken from the path and
        // not ".sh" from what follows the question mark. "x.p%2Fdf" holds an encoded slash, so its
        // ending is dropped altogether.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "https://h.invalid/files/1/report.pdf"
                               << ".pdf";
        QTest::newRow("double extension") << "https://h.invalid/files/1/a.tar.gz"
                                          << ".gz";
        QTest::newRow("no extension") << "https://h.invalid/files/1/README"
                                      << "";
        QTest::newRow("odd characters") << "https://h.invalid/files/1/x.p%2Fdf"
                                        << "";
        QTest::newRow("dot folder") << "https://h.invalid/files/1.d/run"
                                    << "";
        QTest::newRow("query") << "https://h.invalid/files/a.png?x=../../y.sh"
                               << ".png";
    }

    void downloadsAreNamedByTheEngine()
    {
        QFETCH(QString, address);
        QFETCH(QString, suffix);
        const QString path = FileAction::downloadPathFor(address);
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QDir(cacheDir()).absoluteFilePath(QStringLiteral("Downloads")));
        // What is left without the ending has to be a uuid: for "report.pdf" four characters are
        // cut from the end. Nothing of the sender's own name gets into the path.
        const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size());
        QVERIFY(!QUuid(base).isNull());
        // True for any name when the suffix is empty; in those rows the uuid check above carries
        // the test.
        QVERIFY(info.fileName().endsWith(suffix));
    }

    // Goes through a whole download with three things in its way: a stale "downloading" mark in
    // the row, a second tap, and another writer that changes the same content meanwhile.
    void downloadingAReceivedFile()
    {
        // A file that the service holds.
        QTemporaryDir dir;
        const QString picked = dir.filePath(QStringLiteral("notes.txt"));
        {
            // The inner scope closes the file, so its bytes are written out before the upload
            // reads it.
            QFile f(picked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("hello there");
        }
        // Really uploaded, so that the address is one the service answers.
        const QString address = dbtest::run(api::uploadChatFile(picked)).fileAddress();
        QVERIFY(!address.isEmpty());

        const QString uuid = newUuid();
        // Left behind by a run that crashed mid-download: it is not running here, so the
        // tap downloads again.
        const QString content = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("file"), address}, {QStringLiteral("downloading"), true}})
                .toJson());
        QVERIFY(dbtest::run(
            ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), uuid},
                                                          {QStringLiteral("user_id"), kBob},
                                                          {QStringLiteral("group_id"), QString()},
                                                          {QStringLiteral("send_user_id"), kBob},
                                                          {QStringLiteral("content"), content},
                                                          {QStringLiteral("msg_type"), QStringLiteral("file")},
                                                          {QStringLiteral("action"), QStringLiteral("receive")},
                                                          {QStringLiteral("status"), 2}})));
        // The row says "downloading", yet the answer is no: what runs is known from this process,
        // not from the table.
        QVERIFY(!FileAction::isDownloading(uuid));
        const Message shown = storedMessage(uuid);
        // Held and not yet waited for. The task starts running when it is called and goes on up to
        // its first suspension, so the download is already marked as running on the next line.
        auto task = FileAction::downloadFile(address, shown);
        // A second tap while it runs starts nothing; the row never learns "downloading".
        QVERIFY(FileAction::isDownloading(uuid));
        // An empty path is the answer to a tap that started nothing. It comes back while the first
        // download is still open.
        QVERIFY(dbtest::run(FileAction::downloadFile(address, shown)).isEmpty());
        // Meanwhile the upload path writes a key of its own: the download keeps it.
        QVERIFY(dbtest::run(
            ImMessageAction::patchMessageContent(uuid, {{QStringLiteral("name"), QStringLiteral("notes.txt")}})));
        // Only now is the first download waited for. It has to merge its result into the row as it
        // is by then, or the name written above would be lost.
        const QString local = dbtest::run(std::move(task));
        QVERIFY(!local.isEmpty());
        QVERIFY(!FileAction::isDownloading(uuid));
        QFile f(local);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("hello there"));
        QTRY_VERIFY(!json(contentOf(uuid)).contains(QStringLiteral("downloading")));
        const QVariantMap stored = json(contentOf(uuid));
        // The two places have changed over: "file" is now the local copy, and the web address has
        // moved to "file_url".
        QCOMPARE(stored.value(QStringLiteral("file")).toString(), local);
        QCOMPARE(stored.value(QStringLiteral("file_url")).toString(), address);
        // The length of "hello there": 5 + 1 + 5 bytes.
        QCOMPARE(stored.value(QStringLiteral("received")).toLongLong(), qint64(11));
        QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("notes.txt"));
        // Only web addresses are downloaded.
        QVERIFY(dbtest::run(FileAction::downloadFile(QStringLiteral("file:///etc/passwd"), Message())).isEmpty());
    }

    // The patch works key by key inside the stored JSON, so writers that touch different keys of
    // one message do not undo each other. The download test relies on this.
    void patchingSetsAndRemovesSingleKeys()
    {
        const QString uuid = newUuid();
        // The content starts with one key to be left alone as text, one as a number, and one to be
        // removed.
        QVERIFY(dbtest::run(ImDb::insert(QStringLiteral("message_list"),
                                         {{QStringLiteral("uuid"), uuid},
                                          {QStringLiteral("user_id"), kBob},
                                          {QStringLiteral("group_id"), QString()},
                                          {QStringLiteral("content"),
                                           QStringLiteral("{\"file\":\"a\",\"send\":5,\"downloading\":true}")},
                                          {QStringLiteral("msg_type"), QStringLiteral("video")}})));
        // Setting and removing go in one call. "file" and "send" are not mentioned and have to
        // come out unchanged.
        QVERIFY(dbtest::run(
            ImMessageAction::patchMessageContent(uuid,
                                                 {{QStringLiteral("thumb_file"), QStringLiteral("/c/t.png")},
                                                  {QStringLiteral("waveform_data"), QJsonArray{1, 2.5}}},
                                                 {QStringLiteral("downloading")})));
        const QVariantMap stored = json(contentOf(uuid));
        QCOMPARE(stored.value(QStringLiteral("file")).toString(), QStringLiteral("a"));
        QCOMPARE(stored.value(QStringLiteral("send")).toInt(), 5);
        QCOMPARE(stored.value(QStringLiteral("thumb_file")).toString(), QStringLiteral("/c/t.png"));
        // The array is stored as a JSON array; had it been written as text, toList() would give an
        // empty list here.
        QCOMPARE(stored.value(QStringLiteral("waveform_data")).toList(), (QVariantList{1, 2.5}));
        QVERIFY(!stored.contains(QStringLiteral("downloading")));
        // A key that is not a plain name never reaches the statement.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 dbtest::run(
                                     ImMessageAction::patchMessageContent(uuid, {{QStringLiteral("a') --"), 1}})));
        // Without a row to patch the answer is false, and none is created.
        QVERIFY(!dbtest::run(ImMessageAction::patchMessageContent(newUuid(), {{QStringLiteral("x"), 1}})));
    }

    // What a message's "file" may become here.
    void usableFiles_data()
    {
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("usable");
        // Both files really exist, so a refusal below is due to where the file lies and not to its
        // absence.
        const QString cached = pngFile(QDir(cacheDir()).filePath(QStringLiteral("usable.png")));
        const QString elsewhere = pngFile(testtmp::scratch().filePath(QStringLiteral("kavrel-usable.png")));
        // The capital letters are meant: a scheme does not depend on case. The traversal row
        // starts with the cache folder as text but leads out of it, so comparing the beginning of
        // the path is not enough. A UNC path is refused even in an own message, while another
        // local path is allowed there.
        QTest::newRow("received address") << true << "HTTPS://h.invalid/a.png" << true;
        QTest::newRow("received cache copy") << true << cached << true;
        QTest::newRow("received local path") << true << elsewhere << false;
        QTest::newRow("received file address") << true << QString(QStringLiteral("file://") + elsewhere) << false;
        QTest::newRow("received UNC path") << true << "\\\\host\\share\\a.png" << false;
        QTest::newRow("received UNC slashes") << true << "//host/share/a.png" << false;
        QTest::newRow("received network file address") << true << "file://host/share/a.png" << false;
        QTest::newRow("received traversal")
            << true << QString(cacheDir() + QStringLiteral("/../kavrel-x.png")) << false;
        QTest::newRow("own local path") << false << elsewhere << true;
        QTest::newRow("own UNC path") << false << "\\\\host\\share\\a.png" << false;
    }

    void usableFiles()
    {
        QFETCH(bool, received);
        QFETCH(QString, file);
        QFETCH(bool, usable);
        Message message;
        // The sender decides which rules apply: an empty sender is the user's own message, any
        // other id a received one.
        message.sendUserId = received ? kBob : QString();
        // The function answers with an empty string for a file that may not be used, so the test
        // looks only at whether something came back.
        QCOMPARE(!MessageFiles::usableFile(message, file).isEmpty(), usable);
    }

    void voiceFilesAreNamedByTheEngine_data()
    {
        // The endings are taken from the path alone: "n.mp3?sig=../../a" gives ".mp3". Encoded
        // slashes and backslashes may stand in the address, but they must not reach the file name.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << "https://h.invalid/files/1/note.aac"
                               << ".aac";
        QTest::newRow("traversal") << "https://h.invalid/files/..%2F..%2F..%2Fevil.sh"
                                   << ".sh";
        QTest::newRow("backslashes") << "https://h.invalid/f/..\\..\\x.m4a"
                                     << ".m4a";
        QTest::newRow("query") << "https://h.invalid/f/n.mp3?sig=../../a"
                               << ".mp3";
    }

    void voiceFilesAreNamedByTheEngine()
    {
        QFETCH(QString, address);
        QFETCH(QString, suffix);
        const QString path = MessageFiles::voicePathFor(address);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(cacheDir()).absoluteFilePath(QStringLiteral("Voice")));
        // The name is the SHA-1 of the full address in hex, always 40 characters, plus the ending.
        // Unlike a download with its new uuid, a voice file is thus found again from its address
        // alone.
        QCOMPARE(QFileInfo(path).fileName(),
                 QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex())
                     + suffix);
        QCOMPARE(MessageFiles::voicePathFor(address), path); // the same address, the same file
    }

    // The user name and password, the query and the fragment are all taken off; host and path
    // remain, so a log line still tells which file was meant.
    void logsCarryNoQuery()
    {
        const QString logged = MessageFiles::forLog(QStringLiteral("https://u:p@h.invalid/files/a.aac?token=secret#x"));
        QCOMPARE(logged, QStringLiteral("https://h.invalid/files/a.aac"));
    }

    // A forwarded copy in another chat keeps the cache file both name.
    void sharedCacheFilesStay()
    {
        // Named by a fresh uuid, so no row of an earlier test can refer to it and keep it alive.
        const QString shared = pngFile(QDir(cacheDir()).filePath(newUuid() + QStringLiteral(".png")));
        const QString content = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("file"), shared}}).toJson());
        const QString original = newUuid(), copy = newUuid();
        // The same content under two peers, 5 and 6, which the other tests do not use. Clearing
        // the first chat must not touch the second.
        for (const auto &[uuid, peer] :
             {std::pair{original, QStringLiteral("5")}, std::pair{copy, QStringLiteral("6")}})
            QVERIFY(dbtest::run(
                ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), uuid},
                                                              {QStringLiteral("user_id"), peer},
                                                              {QStringLiteral("group_id"), QString()},
                                                              {QStringLiteral("content"), content},
                                                              {QStringLiteral("msg_type"), QStringLiteral("image")}})));
        QVERIFY(dbtest::run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("_5")},
                                                                       {QStringLiteral("user_id"), QStringLiteral("5")},
                                                                       {QStringLiteral("group_id"), QString()}})));
        dbtest::run(ImMessageAction::cleanChat(QString(), false, QString(), QStringLiteral("5")));
        QVERIFY(!messageRow(original));
        // The row of the other chat still names the file, so the clear has to look beyond its own
        // chat before it removes anything.
        QVERIFY(QFileInfo::exists(shared));
        dbtest::run(ImMessageAction::deleteMessage(copy, true, shared, false));
        QVERIFY(!messageRow(copy));
        QTRY_VERIFY(!QFileInfo::exists(shared)); // the last one to name it takes it along
    }

    // The chosen place keeps its old bytes unless the whole copy made it.
    void saveReplacesTheChosenFileOnlyWhenTheCopySucceeds_data()
    {
        QTest::addColumn<bool>("readable");
        // Both rows begin with a file that already exists at the chosen place; they differ only in
        // whether the source can be read.
        QTest::newRow("copied") << true;
        QTest::newRow("copy fails") << false;
    }

    void saveReplacesTheChosenFileOnlyWhenTheCopySucceeds()
    {
        QFETCH(bool, readable);
        QTemporaryDir dir;
        FixedSaveDialog dialog;
        dialog.target = dir.filePath(QStringLiteral("kept.txt"));
        QFile existing(dialog.target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("the user's own file");
        // Closed, so that the old bytes are on disk before the save; the same object is opened
        // again later to read what is there.
        existing.close();
        // A folder exists but cannot be read as a file: the copy fails.
        QString source = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(source));
        if (readable) {
            source = dir.filePath(QStringLiteral("new.txt"));
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("saved bytes");
        }
        FileDialogs::set(&dialog);
        // Returns normally in both cases. A failed copy shows only in the bytes that stayed.
        dbtest::run(FileAction::save(source, QStringLiteral("kept.txt"), Message()));
        FileDialogs::set(nullptr);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), readable ? QByteArray("saved bytes") : QByteArray("the user's own file"));
        // The chosen file, plus the source when that is a file: 2 after a copy, 1 after a failure,
        // as a folder is not counted. One more would be a temporary file left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1 + (readable ? 1 : 0));
    }

    void deletesRemoveOnlyTheApplicationsOwnCopies()
    {
        const QString inCache = pngFile(QDir(cacheDir()).filePath(newUuid() + QStringLiteral(".png")));
        const QString elsewhere = pngFile(outside.filePath(newUuid() + QStringLiteral(".png")));
        // Begins with the cache folder as text and climbs out of it with "../", so a check that
        // only compares the beginning would take it for one of the application's own files.
        const QString sneaky = QDir(cacheDir())
                                   .filePath(QStringLiteral("../") + QFileInfo(outside.path()).fileName()
                                             + QLatin1Char('/') + QFileInfo(elsewhere).fileName());
        // Whatever the path is, the row itself has to go; only the removal of the file depends on
        // where it lies. The web address is there to show that a path that is no local file does
        // no harm to the delete.
        for (const QString &path :
             {inCache, elsewhere, sneaky, e.f.service.baseUrl() + QStringLiteral("/files/x/y.png")}) {
            const QString uuid = newUuid();
            QVERIFY(dbtest::run(
                ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), uuid},
                                                              {QStringLiteral("user_id"), kBob},
                                                              {QStringLiteral("group_id"), QString()},
                                                              {QStringLiteral("msg_type"), QStringLiteral("image")}})));
            // The path comes in as an argument here. The rows have no content, so it is the only
            // thing that names a file.
            dbtest::run(ImMessageAction::deleteMessage(uuid, true, path, false));
            QVERIFY(!messageRow(uuid));
        }
        QVERIFY(!QFileInfo::exists(inCache));
        QVERIFY(QFileInfo::exists(elsewhere));

        // Clearing a chat: a content that does not parse does not stop it.
        const QString cachedThumb = pngFile(QDir(cacheDir()).filePath(newUuid() + QStringLiteral(".png")));
        const QString peer = QStringLiteral("4");
        QVERIFY(dbtest::run(ImDb::insert(QStringLiteral("chat_list"), {{QStringLiteral("uuid"), QStringLiteral("_4")},
                                                                       {QStringLiteral("user_id"), peer},
                                                                       {QStringLiteral("group_id"), QString()}})));
        // The row that does not parse is stored first. If the clear gave up on it, the thumbnail
        // named by the second row would stay in the cache.
        const QStringList contents{QStringLiteral("not json"),
                                   QString::fromUtf8(
                                       QJsonDocument(QJsonObject{{QStringLiteral("file"), elsewhere},
                                                                 {QStringLiteral("thumb_file"), cachedThumb}})
                                           .toJson())};
        for (const QString &c : contents)
            QVERIFY(dbtest::run(
                ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), newUuid()},
                                                              {QStringLiteral("user_id"), peer},
                                                              {QStringLiteral("group_id"), QString()},
                                                              {QStringLiteral("content"), c},
                                                              {QStringLiteral("msg_type"), QStringLiteral("image")}})));
        dbtest::run(ImMessageAction::cleanChat(QString(), false, QString(), peer));
        // Clearing empties the chat but leaves it in the list; only deleteChat() below takes the
        // entry away.
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM message_list WHERE user_id='4' AND group_id=''")), 0);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid='_4'")), 1);
        // Polled, as the file may go a little after the rows. The picture outside the cache was
        // named by the same row and has to survive.
        QTRY_VERIFY(!QFileInfo::exists(cachedThumb));
        QVERIFY(QFileInfo::exists(elsewhere));
        dbtest::run(ImMessageAction::deleteChat(QStringLiteral("_4")));
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM chat_list WHERE uuid='_4'")), 0);
    }
};

QTEST_MAIN(TestFiles)
#include "tst_files.moc"
