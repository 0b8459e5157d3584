#pragma once

#include "messaging/ImMessageAction.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QJsonObject>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The handle on one chat page's composer, given to the file tool, the drop target and
// the screenshot tool. The composer attaches itself while it exists; every operation does
// nothing while none is attached.
class MessageSenderController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool attached READ isAttached NOTIFY attachedChanged)

public:
    using SendHandler = std::function<QCoro::Task<>(Message message, ImMessageAction::CustomerSend sender)>;
    using QObject::QObject;

    void attach(SendHandler handler);
    void detach();
    bool isAttached() const { return bool(m_handler); }

    // The QML composer: its "chat" is read at each send, which goes through the engine
    // into that chat and then loads the newest messages; its focusInput() and closeAll()
    // serve focus() and closeAll(). Detaching another composer than the attached one
    // does nothing (a page that replaced another keeps its own).
    Q_INVOKABLE void attachComposer(QObject *composer);
    Q_INVOKABLE void detachComposer(QObject *composer);

    // Sends a message of that type with the content as its body through the chat page,
    // with sendFileMsg as the sender.
    QCoro::Task<> sendFileMessage(MessageType::Value type, QJsonObject content);
    // The keyboard focus to the input.
    Q_INVOKABLE void focus();
    // The keyboard focus away from whatever holds it, then closeTool() and closeEmoji().
    Q_INVOKABLE void closeAll();
    // The desktop composer has no panels: these only rebuild it.
    Q_INVOKABLE void closeTool();
    Q_INVOKABLE void closeEmoji();

signals:
    void attachedChanged();

private:
    void call(const char *method);

    SendHandler m_handler;
    QPointer<QObject> m_composer;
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

// One file of a confirmation: its path, name, size text and type name.
struct FileSendEntry
{
    QString path;
    QString name;
    QString size;
    QString type;

    bool operator==(const FileSendEntry &other) const = default;
};

// Turns picked, dropped and captured files into image, video and file messages.
class FileSendAction
{
public:
    static constexpr qint64 maxFileBytes = 1073741824; // 1 GiB, itself allowed

    // Checks the files, asks for confirmation and hands each to the composer.
    static QCoro::Task<> sendFiles(QStringList files, Conversation chat, QPointer<MessageSenderController> composer);

    using SendOptions = FileSendOptions;
    static QCoro::Task<> send(QPointer<MessageSenderController> composer, QString path, SendOptions options = {});
    // Whole seconds of a video's length.
    static QCoro::Task<qint64> getVideoDuration(QString path);

    // The confirmation (default: the standard confirm dialog with the file list);
    // onConfirm runs when the user confirms. Tests replace it.
    using ConfirmPresenter = std::function<void(Conversation chat, QList<FileSendEntry> entries, QString confirmText,
                                                std::function<void()> onConfirm)>;
    static void setConfirmPresenter(ConfirmPresenter presenter);
    // How a video's length is read (default: the media player); tests replace it.
    static void setDurationReader(std::function<QCoro::Task<qint64>(QString path)> reader);

private:
    static QCoro::Task<> sendInTurn(QList<FileSendEntry> entries, QPointer<MessageSenderController> composer);
};
