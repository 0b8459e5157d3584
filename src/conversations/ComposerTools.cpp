/*
 * Backs the composer's tools: picking or dropping files, taking a screenshot and starting a call.
 * File paths end in FileSendAction::sendFiles, while a screenshot runs from cap through capTask to
 * confirmShot, which sends it only from the callback of the confirmation. The call starter and the
 * screenshot confirmation are process-wide slots that fall back to a default while they are empty.
 * Coroutines and callbacks hold the composer in a QPointer, because it can be destroyed while a
 * dialog is open. PngPreview draws the picture that the confirmation shows.
 */
#include "conversations/ComposerTools_p.h"

#include "messaging/ChatLogic.h"
#include "messaging/FileAction.h"
#include "messaging/FileSendAction.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/SharedRules.h"
#include "core/UI.h"
#include "calls/VideoCaller.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QQmlEngine>

namespace {

class CoordinatorStarter : public CallStarter
{
public:
    void start(Conversation chat, bool isVideo) override { VideoCaller::show(CallPeer::of(chat), true, isVideo); }
};

// Returns a reference to the pointer itself, so CallStarter::set can assign through it. Null
// stands for the default starter.
CallStarter *&installedStarter()
{
    static CallStarter *one = nullptr;
    return one;
}

ComposerTools::CapConfirm &capConfirm()
{
    static ComposerTools::CapConfirm confirm;
    return confirm;
}

void run(QCoro::Task<> task, const char *what)
{
    core::logged(std::move(task), lcConv(), what);
}

// The default confirmation: no title, and the PNG handed to the preview component as a property.
// onSend is passed on as the confirm action and is not called here.
void defaultCapConfirm(QByteArray png, std::function<void()> onSend)
{
    ConfirmOptions options;
    options.confirmText = lg(QStringLiteral("Send"));
    options.contentWidget = QUrl(QStringLiteral("qrc:/Kavrel/Conversations/ScreenshotPreview.qml"));
    options.contentProperties = {{QStringLiteral("png"), png}};
    run(UI::confirm(QString(), std::move(onSend), options), "the screenshot confirmation");
}

} // namespace

CallStarter *CallStarter::get()
{
    static CoordinatorStarter coordinator;
    // Looked up on each call, so a starter set later takes effect at once. As no ownership is
    // taken, a starter must be reset before it is destroyed.
    return installedStarter() ? installedStarter() : &coordinator;
}

void CallStarter::set(CallStarter *starter)
{
    installedStarter() = starter;
}

ComposerTools *ComposerTools::instance()
{
    // The application object is the parent, so the first call has to come after it was created.
    static ComposerTools *one = new ComposerTools(QCoreApplication::instance());
    return one;
}

ComposerTools *ComposerTools::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void ComposerTools::setCapConfirm(CapConfirm confirm)
{
    capConfirm() = std::move(confirm);
}

// Keeps the order and any duplicates. A web address among the urls is dropped, so the result can
// be shorter than the input or empty.
QStringList ComposerTools::localPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

void ComposerTools::chooseFiles(const Conversation &chat, MessageSenderController *composer)
{
    run(chooseFilesTask(chat, composer), "choosing files");
}

// The parameters are copies because the caller's references are gone by the time the dialog
// closes. Whatever was chosen goes on to sendFiles, an empty list included.
QCoro::Task<> ComposerTools::chooseFilesTask(Conversation chat, QPointer<MessageSenderController> composer)
{
    // A count above 1 only allows several files; nine or more are all taken.
    PickerOptions options;
    options.count = 9;
    const QStringList files = co_await FileAction::chooseFile(options);
    co_await FileSendAction::sendFiles(files, chat, composer);
}

void ComposerTools::dropFiles(const QList<QUrl> &urls, const Conversation &chat, MessageSenderController *composer)
{
    const QStringList files = localPaths(urls);
    if (files.isEmpty())
        return;
    run(FileSendAction::sendFiles(files, chat, composer), "sending dropped files");
}

void ComposerTools::cap(int mode, MessageSenderController *composer)
{
    // The number comes from QML and is cast to the enum below, so values outside it are dropped
    // here. The test relies on Screen being the last mode.
    if (mode < 0 || mode > int(ScreenCapture::Mode::Screen))
        return;
    run(capTask(ScreenCapture::Mode(mode), composer), "the screenshot");
}

// Only a full-screen capture is given a file to write to; the other modes get an empty target and
// are expected back as bytes. The path is fixed before the await, so confirmShot looks at the same
// file that the capture was told to write.
QCoro::Task<> ComposerTools::capTask(ScreenCapture::Mode mode, QPointer<MessageSenderController> composer)
{
    const bool screen = mode == ScreenCapture::Mode::Screen;
    const QString path = ScreenCapture::screenshotPath();
    // Named before the await: GCC 12 destroys a conditional's temporary inside a co_await
    // expression twice.
    QString target;
    if (screen)
        target = path;
    const QByteArray bytes = co_await ScreenCapture::get()->capture(mode, target);
    confirmShot(screen, path, bytes, composer);
}

// Kept out of the coroutine: what follows the capture needs no await.
void ComposerTools::confirmShot(bool screen, const QString &path, const QByteArray &bytes,
                                QPointer<MessageSenderController> composer)
{
    // A file counts only when it exists and holds something. A full-screen capture without one is
    // still usable when bytes came back, and then takes the in-memory branch.
    const bool saved = screen && QFileInfo(path).isFile() && QFileInfo(path).size() > 0;
    if (!saved && bytes.isEmpty())
        return; // cancelled: nothing shown, nothing sent
    QByteArray preview = bytes;
    std::function<void()> onSend;
    if (saved) {
        QFile file(path);
        // Reading the file serves the preview alone. If it can't be opened, the preview stays with
        // the captured bytes, and sending still goes by the path.
        if (file.open(QIODevice::ReadOnly))
            preview = file.readAll();
        onSend = [composer, path] {
            FileSendAction::SendOptions options;
            options.cache = false;
            run(FileSendAction::send(composer, path, options), "sending a screenshot");
        };
    } else {
        // A region or window goes from memory into a new cached file.
        onSend = [composer, bytes] {
            // There is no path in this branch, so the type is stated and the bytes travel in the
            // options. The callback holds its own copy of them, as it runs after this method has
            // returned.
            FileSendAction::SendOptions options;
            options.type = QStringLiteral("image");
            options.fileBytes = bytes;
            run(FileSendAction::send(composer, QString(), options), "sending a screenshot");
        };
    }
    // Copied before the call, so a confirmation that replaces the slot doesn't destroy the
    // function while it runs.
    const CapConfirm confirm = capConfirm() ? capConfirm() : CapConfirm(defaultCapConfirm);
    confirm(preview, std::move(onSend));
}

void ComposerTools::call(bool isVideo)
{
    // The buttons belong to a chat page: without one in front there is no peer to call.
    if (const std::optional<Conversation> front = ChatLogic::frontChat())
        CallStarter::get()->start(*front, isVideo);
}

void PngPreview::setPng(const QByteArray &png)
{
    // Setting the same bytes again neither decodes nor signals, which keeps a binding from
    // repainting for nothing.
    if (png == m_png)
        return;
    m_png = png;
    // Bytes that don't decode give a null image. The change is signalled all the same, and then
    // aspect() is 0 and paint() draws nothing.
    m_image = QImage::fromData(png, "PNG");
    emit pngChanged();
    update();
}

qreal PngPreview::aspect() const
{
    // Converted to qreal before dividing, otherwise 900 / 1600 would be 0 instead of 0.5625.
    return m_image.isNull() || m_image.width() == 0 ? 0 : qreal(m_image.height()) / m_image.width();
}

void PngPreview::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    // Fits the picture and centres it: 1600x900 in an item of 400x400 becomes 400x225, starting
    // 87.5 from the top.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}
