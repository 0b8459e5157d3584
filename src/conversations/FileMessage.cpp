/*
 * Opens the file that a tapped file message carries, fetching it first when needed. tap() starts
 * open(), which asks downloadSource() for an address, downloads it if there is one, and lets
 * MessageFiles::usableFile() judge the resulting path before the previewer gets it. The class
 * keeps no state of its own; FileAction knows which downloads are running.
 */
#include "conversations/FileMessage_p.h"

#include "messaging/FileAction.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "messaging/MessageFiles.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QString FileMessage::downloadSource(const Message &message)
{
    const MessageFile carried = MessageFile::of(message);
    if (MessageFiles::isWebAddress(carried.file))
        return carried.file;
    // A copy still on disk wins over fileUrl, so that address is used only when the local file is
    // missing or may not be used.
    const QString local = MessageFiles::usableFile(message, carried.file);
    if (!local.isEmpty() && QFileInfo(local).isFile())
        return {};
    return MessageFiles::isWebAddress(carried.fileUrl) ? carried.fileUrl : QString();
}

QString FileMessage::displayName(const QJsonObject &content)
{
    const MessageFile carried = MessageFile::fromJson(content);
    if (!carried.name.isEmpty())
        return carried.name;
    const QString &file = carried.file;
    // lastIndexOf() gives -1 when there is no slash, so mid(0) returns the whole text and the
    // backslash is tried next: "C:\docs\a.txt" becomes "a.txt".
    const QString afterSlash = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    if (afterSlash != file)
        return afterSlash;
    return file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool FileMessage::isDownloading(const QString &uuid)
{
    return FileAction::isDownloading(uuid);
}

// Taken by value because the coroutine reads the message again after its awaits, when the caller's
// object may be gone.
QCoro::Task<QString> FileMessage::open(Message message)
{
    // Only a download running in this process counts, whatever the row says.
    if (FileAction::isDownloading(message.uuid))
        co_return QString();
    if (message.isReceived())
        co_await ImMessageAction::sendReadMsg(message);
    QString file = MessageFile::of(message).file;
    const QString source = downloadSource(message);
    if (!source.isEmpty()) {
        file = co_await FileAction::downloadFile(source, message);
        if (file.isEmpty())
            co_return QString();
    }
    const QString usable = MessageFiles::usableFile(message, file);
    if (usable.isEmpty())
        co_return QString();
    Global::previewFile(usable, !message.isReceived());
    co_return usable;
}

void FileMessage::tap(const Message &message)
{
    QCoro::connect(open(message), this, [](const QString &) {});
}
