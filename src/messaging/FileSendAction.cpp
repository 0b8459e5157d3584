/*
 * Turns chosen files into chat messages and hands them to a page's composer. sendFiles checks the
 * paths and asks for confirmation, then sendInTurn passes the entries one by one to send, which
 * settles the message type and builds the content JSON. MessageSenderController wraps that content
 * in a Message and gives it to the attached handler, together with a sender that calls
 * ImMessageAction::sendFileMsg. The controller and the QML composer are both held through
 * QPointer, since either can be destroyed while a coroutine is suspended. The confirmation and the
 * reading of a video's length go through two process-wide functions that can be replaced.
 */
#include "messaging/FileSendAction.h"

#include "messaging/ChatLogic.h"
#include "core/Clock.h"
#include "core/Global.h"
#include "messaging/ImMessageEngine_p.h"
#include "core/Localization.h"
#include "core/MediaBackend.h"
#include "core/SharedRules.h"
#include "core/UI.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>

#include <QCoroTimer>

#include <chrono>

using namespace engine;

namespace {

// An empty function means that sendFiles uses defaultConfirm, so setting an empty presenter
// restores the default.
FileSendAction::ConfirmPresenter &confirmPresenter()
{
    static FileSendAction::ConfirmPresenter presenter;
    return presenter;
}

// Empty until setDurationReader fills it; getVideoDuration then falls back to readDuration.
std::function<QCoro::Task<qint64>(QString)> &durationReader()
{
    static std::function<QCoro::Task<qint64>(QString)> reader;
    return reader;
}

// Does not wait for the answer: the dialog runs on by itself and calls onConfirm later, so
// whatever that callback needs must be captured by value.
void defaultConfirm(Conversation chat, QList<FileSendEntry> entries, QString confirmText,
                    std::function<void()> onConfirm)
{
    // The dialog's data: the maps its view reads.
    QVariantList files;
    for (const FileSendEntry &e : std::as_const(entries))
        files.append(QVariantMap{{QStringLiteral("path"), e.path},
                                 {QStringLiteral("name"), e.name},
                                 {QStringLiteral("size"), e.size},
                                 {QStringLiteral("type"), e.type}});
    ConfirmOptions options;
    options.title = QStringLiteral(" ");
    options.confirmText = confirmText;
    options.contentWidget = QStringLiteral("FileSendConfirm");
    options.contentProperties = {{QStringLiteral("heading"), lg(QStringLiteral("Send to:"))},
                                 {QStringLiteral("chat"), chat.toMap()},
                                 {QStringLiteral("files"), files}};
    core::logged(UI::confirm(QString(), std::move(onConfirm), options), lcEngine(), "file confirmation");
}

// The file's name: what follows the last backslash (or slash) of its path.
QString nameOf(const QString &path)
{
    // The later of the two separators wins, so "C:\docs/a.txt" has them at 2 and 7 and gives
    // "a.txt". Without a separator both searches return -1 and the whole text is the name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

// Gives 0 without a media backend. The division drops the fraction, so a player duration of 12900
// gives 12.
QCoro::Task<qint64> readDuration(QString path)
{
    media::Backend *backend = media::backend();
    if (!backend)
        co_return 0;
    const std::unique_ptr<media::Player> player = backend->makePlayer();
    player->setSource(QUrl::fromLocalFile(path));
    // Polled, not awaited as a signal: the status changes several times in a row, and
    // a signal awaiter resumed twice by one queued burst touches freed memory.
    QElapsedTimer waited;
    waited.start();
    // Ends on a loaded or an invalid source, or after about 5 seconds, so a file that never
    // finishes loading cannot hold up the files queued behind it. Whatever duration the player
    // reports by then is used.
    while (player->status() != media::Player::Status::Loaded && player->status() != media::Player::Status::Invalid
           && waited.elapsed() < 5000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    co_return player->duration() / 1000;
}

} // namespace

void MessageSenderController::attach(SendHandler handler)
{
    // The signal is sent only when the attached state flips: replacing one handler by another is
    // silent, and an empty handler counts as detaching.
    const bool was = isAttached();
    m_handler = std::move(handler);
    m_composer.clear();
    if (was != isAttached())
        emit attachedChanged();
}

void MessageSenderController::detach()
{
    const bool was = isAttached();
    m_handler = nullptr;
    m_composer.clear();
    if (was)
        emit attachedChanged();
}

void MessageSenderController::attachComposer(QObject *composer)
{
    if (!composer)
        return;
    // The handler keeps a weak reference, so it can outlive the QML composer; a send after the
    // composer is destroyed then does nothing.
    QPointer<QObject> view(composer);
    attach([view](Message message, ImMessageAction::CustomerSend sender) -> QCoro::Task<> {
        if (!view)
            co_return;
        // The page's chat: a conversation, or the map a route handed it.
        const QVariant property = view->property("chat");
        const QVariantMap chat = property.toMap();
        const std::optional<Conversation> target = property.canConvert<Conversation>()
                                                       ? property.value<Conversation>()
                                                       : Conversation::named(chat);
        // The reload below must follow this call, because the message is stored in here. Its
        // failure is only logged, as the message has already been handed over by then.
        co_await ImMessageAction::send(message, target, sender);
        try {
            const Conversation page = *target;
            co_await ChatLogic::queryLastMessage(page, true);
        } catch (const std::exception &e) {
            qCWarning(lcEngine).noquote() << "loading the sent file message failed:" << e.what();
        }
    });
    // Set after attach(), which clears m_composer.
    m_composer = composer;
}

void MessageSenderController::detachComposer(QObject *composer)
{
    // A handler given directly to attach() leaves m_composer null, so this call never removes it.
    if (composer && m_composer == composer)
        detach();
}

void MessageSenderController::call(const char *method)
{
    // Methods are looked up by signature, such as "focusInput()", so a composer that lacks one is
    // skipped.
    if (m_composer && m_composer->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0)
        QMetaObject::invokeMethod(m_composer, method);
}

void MessageSenderController::focus()
{
    call("focusInput");
}

void MessageSenderController::closeAll()
{
    call("closeAll");
    closeTool();
    closeEmoji();
}

// Nothing to close on the desktop: the emoji picker is a menu of the tool row.
void MessageSenderController::closeTool() {}
void MessageSenderController::closeEmoji() {}

QCoro::Task<> MessageSenderController::sendFileMessage(MessageType::Value type, QJsonObject content)
{
    if (!m_handler)
        co_return;
    // A copy, because detach() or another attach() may replace m_handler during the send, and a
    // running lambda coroutine still refers to the captures of its closure.
    const SendHandler handler = m_handler;
    Message message;
    message.type = type;
    // The same object goes in twice: as the body, and as compact JSON text in the content.
    message.body = content;
    message.content = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    message.action = MessageAction::send;
    // A failed upload ends here in the log, so it reaches neither the toast in send() nor the loop
    // over the remaining files.
    const ImMessageAction::CustomerSend sender = [](Message m) -> QCoro::Task<> {
        try {
            co_await ImMessageAction::sendFileMsg(m);
        } catch (const std::exception &e) {
            qCWarning(lcEngine).noquote() << "==================文件类消息发送失败" << e.what();
        }
    };
    co_await handler(message, sender);
}

void FileSendAction::setConfirmPresenter(ConfirmPresenter presenter)
{
    confirmPresenter() = std::move(presenter);
}

void FileSendAction::setDurationReader(std::function<QCoro::Task<qint64>(QString)> reader)
{
    durationReader() = std::move(reader);
}

QCoro::Task<qint64> FileSendAction::getVideoDuration(QString path)
{
    // The local copy keeps the reader alive while its coroutine is suspended, even if another one
    // is set meanwhile.
    if (const auto reader = durationReader())
        co_return co_await reader(path);
    co_return co_await readDuration(path);
}

// Completes once the presenter returns, not when the files are sent.
QCoro::Task<> FileSendAction::sendFiles(QStringList files, Conversation chat, QPointer<MessageSenderController> composer)
{
    if (files.isEmpty())
        co_return;
    QList<FileSendEntry> entries;
    for (const QString &path : std::as_const(files)) {
        // One refused file stops everything: nothing at all is sent.
        if (QFileInfo(path).isDir()) {
            core::logged(UI::dialog(QStringLiteral("Currently not supported for sending folders")), lcEngine(),
                         "dialog");
            co_return;
        }
        const qint64 size = Global::getFileSize(path);
        if (size > maxFileBytes) {
            core::logged(UI::dialog(QStringLiteral("Sending files exceeding 1GB is not supported")), lcEngine(),
                         "dialog");
            co_return;
        }
        entries.append({path, nameOf(path), Global::getFileSizeName(size), Global::getFileTypeName(path)});
    }
    const QString confirmText = lg(QStringLiteral("Send")) + QLatin1Char('(') + QString::number(entries.size())
                                + QLatin1Char(')');
    // Captures by value, since the user may confirm long after this coroutine has ended. All paths
    // are registered before the first send starts.
    auto onConfirm = [entries, composer] {
        for (const FileSendEntry &e : entries)
            ImMessageAction::registerPickedFile(e.path);
        // One after another, so the messages are stored in the order of the files even when
        // reading a video's length takes a while.
        core::logged(sendInTurn(entries, composer), lcEngine(), "sending files");
    };
    const ConfirmPresenter presenter = confirmPresenter() ? confirmPresenter() : ConfirmPresenter(defaultConfirm);
    presenter(chat, entries, confirmText, onConfirm);
}

QCoro::Task<> FileSendAction::sendInTurn(QList<FileSendEntry> entries, QPointer<MessageSenderController> composer)
{
    for (const FileSendEntry &entry : entries) {
        SendOptions options;
        // The picked file itself is sent; there are no bytes to write to the cache.
        options.cache = false;
        options.size = entry.size;
        options.name = entry.name;
        // send() handles standard exceptions itself, so one file that fails does not stop the
        // next.
        co_await send(composer, entry.path, options);
    }
}

QCoro::Task<> FileSendAction::send(QPointer<MessageSenderController> composer, QString path, SendOptions options)
{
    UI::showLoading();
    try {
        QJsonObject content{{QStringLiteral("file"), path},
                            {QStringLiteral("size"), options.size},
                            {QStringLiteral("name"), options.name}};
        // The type from the options holds only for an empty path or a file that is neither image
        // nor video; otherwise the detected type replaces it.
        MessageType::Value type = MessageType::fromString(options.type);
        if (!path.isEmpty()) {
            if (Global::isImage(path)) {
                type = MessageType::image;
            } else if (Global::isVideo(path)) {
                const qint64 seconds = co_await getVideoDuration(path);
                content.insert(QStringLiteral("time"), seconds);
                type = MessageType::video;
            }
        }
        content.insert(QStringLiteral("type"), MessageType::name(type));
        // With caching, the given bytes become the file to send and the path only lends its name:
        // "/tmp/a.png" becomes "cache_a.png". An empty path takes the clock's milliseconds as its
        // name.
        if (options.cache) {
            const QString folder = cacheFolder();
            QDir().mkpath(folder);
            // Only the last segment of the given path: the copy always stays in the cache.
            const QString last = path.isEmpty() ? QString::number(Clock::instance()->now().toMSecsSinceEpoch())
                                                      + QStringLiteral(".png")
                                                : nameOf(path);
            const QString target = QDir(folder).filePath(QStringLiteral("cache_") + last);
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || out.write(options.fileBytes) != options.fileBytes.size())
                throw std::runtime_error("cannot write the cached file");
            out.close();
            content.insert(QStringLiteral("file"), target);
            qCInfo(lcEngine).noquote() << "cached file written:" << QFileInfo(target).fileName();
        } else if (!path.isEmpty()) {
            // sendFileMsg uploads only registered files and copies inside the cache folder, so a
            // file sent from its own place must be registered first.
            ImMessageAction::registerPickedFile(path);
        }
        // Checked this late because the page may have closed while a video's length was read; the
        // message is then not sent.
        if (composer)
            co_await composer->sendFileMessage(type, content);
        UI::dismissLoading();
    } catch (const std::exception &e) {
        // Each way out has to dismiss the loading display that was opened before the try block.
        UI::dismissLoading();
        UI::showToast(lg(QStringLiteral("Send failed")));
        qCWarning(lcEngine).noquote() << "preparing a file message failed:" << e.what();
    }
}
