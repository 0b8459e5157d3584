#include "conversations/FileMessage_p.h"

#include "messaging/FileAction.h"
#include "core/Global.h"
#include "messaging/ImMessageAction.h"
#include "messaging/MessageFiles.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QVariantMap contentOf(const QVariantMap &message)
{
    return QJsonDocument::fromJson(message.value(QStringLiteral("data")).toString().toUtf8()).object().toVariantMap();
}

} // namespace

QString FileMessage::downloadSource(const QVariantMap &message, const QVariantMap &content)
{
    const QString file = content.value(QStringLiteral("file")).toString();
    if (MessageFiles::isWebAddress(file))
        return file;
    const QString local = MessageFiles::usableFile(message, file);
    if (!local.isEmpty() && QFileInfo(local).isFile())
        return {};
    const QString fileUrl = content.value(QStringLiteral("file_url")).toString();
    return MessageFiles::isWebAddress(fileUrl) ? fileUrl : QString();
}

QString FileMessage::displayName(const QVariantMap &content)
{
    const QString name = content.value(QStringLiteral("name")).toString();
    if (!name.isEmpty())
        return name;
    const QString file = content.value(QStringLiteral("file")).toString();
    const QString afterSlash = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    if (afterSlash != file)
        return afterSlash;
    return file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool FileMessage::isDownloading(const QString &uuid)
{
    return FileAction::isDownloading(uuid);
}

QCoro::Task<QString> FileMessage::open(QVariantMap message)
{
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    // Only a download running in this process counts, whatever the row says.
    if (FileAction::isDownloading(uuid))
        co_return QString();
    const Message shown = Message::fromJson(message);
    if (MessageFiles::isReceived(message))
        co_await ImMessageAction::sendReadMsg(shown);
    const QVariantMap content = contentOf(message);
    QString file = content.value(QStringLiteral("file")).toString();
    const QString source = downloadSource(message, content);
    if (!source.isEmpty()) {
        const Message owner = Message::fromJson(message);
        file = co_await FileAction::downloadFile(source, owner);
        if (file.isEmpty())
            co_return QString();
    }
    const QString usable = MessageFiles::usableFile(message, file);
    if (usable.isEmpty())
        co_return QString();
    Global::previewFile(usable, !MessageFiles::isReceived(message));
    co_return usable;
}

void FileMessage::tap(const QVariantMap &message)
{
    QCoro::connect(open(message), this, [](const QString &) {});
}
