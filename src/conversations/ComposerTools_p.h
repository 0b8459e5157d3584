#pragma once

#include "messaging/FileSendAction.h"
#include "conversations/ScreenCapture_p.h"
#include "messaging/db/Records.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

class QQmlEngine;
class QJSEngine;

// Starting a call from the composer's call buttons, behind an interface so tests can watch
// it. The default is the call coordinator, which refuses with its own dialog while a call
// runs and tells the user when a call cannot start.
class CallStarter
{
public:
    virtual ~CallStarter() = default;
    virtual void start(Conversation chat, bool isVideo) = 0;

    // Never null; set(nullptr) restores the coordinator. No ownership is taken.
    static CallStarter *get();
    static void set(CallStarter *starter);
};

// What the composer's tool row and drop target do: pick and drop files, take and confirm
// screenshots, start calls.
class ComposerTools : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ComposerTools *instance();
    static ComposerTools *create(QQmlEngine *, QJSEngine *);

    // The local paths of dropped items; anything that is not a local file or folder is
    // left out.
    static QStringList localPaths(const QList<QUrl> &urls);

    // The file tool: the open-file dialog (any type, several files), then the checks and
    // the confirmation of FileSendAction::sendFiles.
    Q_INVOKABLE void chooseFiles(const Conversation &chat, MessageSenderController *composer);
    // The drop target: every dropped path goes to FileSendAction::sendFiles.
    Q_INVOKABLE void dropFiles(const QList<QUrl> &urls, const Conversation &chat, MessageSenderController *composer);
    // The screenshot menu: 0 region, 1 window, 2 full screen.
    Q_INVOKABLE void cap(int mode, MessageSenderController *composer);
    // The call buttons, with the chat in front as the peer.
    Q_INVOKABLE void call(bool isVideo);

    static QCoro::Task<> chooseFilesTask(Conversation chat, QPointer<MessageSenderController> composer);
    // Captures, then asks "Send" or "Cancel" with a preview; a cancelled capture ends silently.
    static QCoro::Task<> capTask(ScreenCapture::Mode mode, QPointer<MessageSenderController> composer);

    // The confirmation of a screenshot (default: UI.confirm with the preview); tests replace it.
    using CapConfirm = std::function<void(QByteArray png, std::function<void()> onSend)>;
    static void setCapConfirm(CapConfirm confirm);

private:
    explicit ComposerTools(QObject *parent = nullptr) : QObject(parent) {}
    static void confirmShot(bool screen, const QString &path, const QByteArray &bytes,
                            QPointer<MessageSenderController> composer);
};

// A PNG held in memory, drawn fitted into the item (the screenshot's preview): our own
// capture never becomes a file address for the views.
class PngPreview : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray png READ png WRITE setPng NOTIFY pngChanged)
    Q_PROPERTY(qreal aspect READ aspect NOTIFY pngChanged)

public:
    explicit PngPreview(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}

    QByteArray png() const { return m_png; }
    void setPng(const QByteArray &png);
    // Height over width; 0 when nothing could be decoded.
    qreal aspect() const;
    void paint(QPainter *painter) override;

signals:
    void pngChanged();

private:
    QByteArray m_png;
    QImage m_image;
};
