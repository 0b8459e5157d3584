#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroQmlTask>
#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

// The work behind a one-to-one chat's details page: its working copy, its four
// switches, and the clearing and deleting of the chat.
namespace ChatDetails {

// The route's first values with the open chat's info over them, keyed by the chat key.
// The info carries the flags as booleans; a flag that is still a route text ("true",
// "false") is read as that boolean, so every switch tests real booleans.
QVariantMap startCopy(const QVariantMap &params);

// What a switch shows: "remind" is shown negated ("Message immunity" is on only for a
// "remind" that is false, so a missing one shows off); the others are on for true only.
bool shows(const QVariantMap &copy, const QString &key);

// Turns the switch of `key` ("remind", "is_top", "is_friend", "is_black") to what it does
// not show now. "is_top" and "remind" go through the calls of the list's row menu (the
// service, then the open chat's info and the conversation row); the relations through
// the contacts' relation change. Completes with the changed copy, or empty when the
// service refused (nothing changed then).
QCoro::Task<std::optional<QVariantMap>> flip(QVariantMap copy, QString key);

// Empties the open chat's list at once, then deletes the chat's stored messages and
// their media; the conversation row stays.
QCoro::Task<> clearRecords(QVariantMap copy);
// Drops the conversation row with its messages and empties the page area.
QCoro::Task<> deleteChat(QVariantMap copy);

} // namespace ChatDetails

// The QML face of ChatDetails.
class ChatDetailsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ChatDetails)
    QML_SINGLETON

public:
    static ChatDetailsQml *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE QVariantMap startCopy(const QVariantMap &params) const { return ChatDetails::startCopy(params); }
    Q_INVOKABLE bool shows(const QVariantMap &copy, const QString &key) const
    {
        return ChatDetails::shows(copy, key);
    }
    // Completes with the changed copy, or null.
    Q_INVOKABLE QCoro::QmlTask flip(const QVariantMap &copy, const QString &key);
    Q_INVOKABLE QCoro::QmlTask clearRecords(const QVariantMap &copy);
    Q_INVOKABLE QCoro::QmlTask deleteChat(const QVariantMap &copy);

private:
    explicit ChatDetailsQml(QObject *parent = nullptr) : QObject(parent) {}
};
