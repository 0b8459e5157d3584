#pragma once

#include "ImMessageAction.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>

// The handle on one chat page's composer, given to the file tool, the drop target and
// the screenshot tool. The composer attaches its send handler while it exists.
class MessageSenderController : public QObject
{
    Q_OBJECT

public:
    using SendHandler = std::function<QCoro::Task<>(QVariantMap message, ImMessageAction::CustomerSend sender)>;
    using QObject::QObject;

    void attach(SendHandler handler) { m_handler = std::move(handler); }
    void detach() { m_handler = nullptr; }
    bool isAttached() const { return bool(m_handler); }
    // Sends {"type", "data": the content's JSON text, "action": "send"} through the chat
    // page with sendFileMsg as the sender; nothing when no composer is attached.
    QCoro::Task<> sendFileMessage(QString type, QVariantMap content);

private:
    SendHandler m_handler;
};

// The named arguments of FileSendAction::send.
struct FileSendOptions
{
    bool cache = true;
    QByteArray fileBytes;
    QString name;
    QString size;
    QString type = QStringLiteral("file");
};

// Turns picked, dropped and captured files into image, video and file messages.
class FileSendAction
{
public:
    static constexpr qint64 maxFileBytes = 1073741824; // 1 GiB, itself allowed

    // Checks the files, asks for confirmation and hands each to the composer.
    static QCoro::Task<> sendFiles(QStringList files, QVariantMap chat, QPointer<MessageSenderController> composer);

    using SendOptions = FileSendOptions;
    static QCoro::Task<> send(QPointer<MessageSenderController> composer, QString path, SendOptions options = {});
    // Whole seconds of a video's length.
    static QCoro::Task<qint64> getVideoDuration(QString path);

    // The confirmation (default: the standard confirm dialog with the file list);
    // onConfirm runs when the user confirms. Tests replace it.
    using ConfirmPresenter = std::function<void(QVariantMap chat, QVariantList entries, QString confirmText,
                                                std::function<void()> onConfirm)>;
    static void setConfirmPresenter(ConfirmPresenter presenter);
    // How a video's length is read (default: the media player); tests replace it.
    static void setDurationReader(std::function<QCoro::Task<qint64>(QString path)> reader);
};
