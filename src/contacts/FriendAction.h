#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "core/Profile.h"
#include <QtQml/qqmlregistration.h>

#include <QCoroQmlTask>
#include <QCoroTask>

#include <functional>

class QQmlEngine;
class QJSEngine;

// The signed-in user's relations with other users, and the one place where a fetched
// profile record is written into the local caches (the open chat's info, the sender
// avatars' entries, "chat_user" and the one-to-one conversation row).
class FriendAction
{
public:
    using Done = std::function<void()>;

    // Each shows the loading mask, calls the service and runs `onSuccess` only after a
    // successful reply; a failure (already shown by the request layer) changes nothing.
    // add, remove and the blacklist then refresh the friend list; top and remind the
    // conversation list. Completes with whether the request succeeded.
    static QCoro::Task<bool> add(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> remove(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> addToBlack(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> removeFromBlack(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> top(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> cancelTop(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> remind(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> notRemind(QString userId, Done onSuccess = {});
    static QCoro::Task<bool> remark(RemarkForm form, Done onSuccess = {});
    // The blacklisted users' records.
    static QCoro::Task<QVariantList> blackList();

    // Publishes the stored contacts, fetches the friend list and replaces the table with it
    // in one transaction, then publishes again. Only the newest of overlapping refreshes
    // is applied, so an answer fetched before a change never undoes it. A failed fetch
    // throws and leaves the table and the published list as they were.
    static QCoro::Task<> updateList();
    // Publishes the stored contacts (the contact list model), unless the session ended
    // while they were read.
    static QCoro::Task<> queryList();
    // The end of a session: the published list empties and a refresh in flight is dropped.
    static void forgetList();
    // Caches a fetched user profile record (copies "id" into "user_id").
    static QCoro::Task<> updateUserInfo(QVariantMap record);

    // Tests: forget the refresh generation.
    static void resetForTest();
};

// The QML face of FriendAction.
class FriendActionQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FriendAction)
    QML_SINGLETON

public:
    static FriendActionQml *create(QQmlEngine *, QJSEngine *);

    // Each completes with true on success.
    Q_INVOKABLE QCoro::QmlTask add(const QString &userId);
    Q_INVOKABLE QCoro::QmlTask top(const QString &userId, bool on);
    Q_INVOKABLE QCoro::QmlTask remind(const QString &userId, bool on);
    Q_INVOKABLE void updateList();

private:
    explicit FriendActionQml(QObject *parent = nullptr) : QObject(parent) {}
};
