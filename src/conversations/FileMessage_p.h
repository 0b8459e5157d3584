#pragma once

#include "messaging/db/Records.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// What a tap on a file message does: download its web address into the cache when there
// is no local copy, then open the copy. A received message naming a local or network path
// is never opened.
class FileMessage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // The address to download first, or empty when the file is opened as it is (or not at all).
    static QString downloadSource(const Message &message);
    // The name shown: "name", else the file's last part after "/" or, failing that, "\".
    Q_INVOKABLE static QString displayName(const QJsonObject &content);
    Q_INVOKABLE static bool isDownloading(const QString &uuid);
    // The whole tap; completes with the file opened, or empty when nothing was opened.
    static QCoro::Task<QString> open(Message message);
    Q_INVOKABLE void tap(const Message &message);
};
