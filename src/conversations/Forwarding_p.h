#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "messaging/db/Records.h"

#include <QCoroQmlTask>
#include <QCoroTask>

class QQmlEngine;
class QJSEngine;

// Forwarding a message: the chat picker ("ChatSelectPage") and the confirmation dialog
// ("SendMessagePage") over it, which sends a copy to every chosen chat.
namespace Forwarding {

// The engine's forward operation opens the picker through this.
void openPicker(const Message &message);

// The picker's candidates: the local chats whose title holds the keyword, newest first,
// then the contacts whose name holds it; each with its chat key, ids, avatar and title,
// and each chat key once (a contact with a one-to-one chat is listed as the chat).
QCoro::Task<QList<Conversation>> candidates(QString keyword);
QList<Conversation> targetsOf(const QList<QVariantMap> &rows);

// A copy of the message to each target in order, then the extra text when there is one.
// False when sending to a target failed: the targets after it are skipped.
QCoro::Task<bool> send(QList<Conversation> targets, Message message, QString extraText);

} // namespace Forwarding

// The QML face of the forwarding pages.
class ForwardingQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Forwarding)
    QML_SINGLETON

public:
    static ForwardingQml *create(QQmlEngine *, QJSEngine *);

    // Completes with the candidates (Conversation each).
    Q_INVOKABLE QCoro::QmlTask candidates(const QString &keyword);
    // Starts the sending to the chosen candidates under the loading mask; it goes on after
    // the pages have closed.
    Q_INVOKABLE void send(const QVariantList &targets, const Message &message, const QString &extraText);

private:
    explicit ForwardingQml(QObject *parent = nullptr) : QObject(parent) {}
};
