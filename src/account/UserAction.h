#pragma once

#include "core/UserInfo.h"

#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

class QQmlEngine;
class QJSEngine;

// The one owner of the signed-in state: the four session keys, the published user
// record, the push channel's start and the end of a session. Static for C++ callers;
// QML reaches it through the UserAction singleton (UserActionQml).
//
// Sessions are counted (Session): every end of a session (clearLoginInfo, remove) and
// every sign-in starts a new one and forgets what the last one kept in memory (the
// engine's caches and catch-up, the open chats, the contacts); work that resumes after
// an await checks it still belongs to the session it began in, so a reply of an ended
// session never touches the next one.
class UserAction : public QObject
{
    Q_OBJECT

public:
    static UserAction *instance();

    // The "token" session key, or a null QVariant without a session.
    static QVariant token();
    // The "user" of the stored login reply; an empty record without one.
    static UserInfo info();

    // Stores a login reply ("token", "public_key", "private_key", "user") in the four
    // session keys and publishes its "user".
    static QCoro::Task<void> update(QVariantMap reply);
    // Replaces "user" in the stored reply with a record of the service. Throws when no
    // session is stored.
    static QCoro::Task<void> updateData(QVariantMap user);
    // One field of the stored "user", by its name in the record.
    static QCoro::Task<void> updateUserData(QString key, QVariant value);
    static void updateNotifier(const UserInfo &user);

    // Starts the session once: publishes the stored record, reloads it and starts the
    // push channel; a failed load is retried after retryInterval() while signed in.
    // Calls made while a load of the same session runs wait for that load.
    static QCoro::Task<void> init(bool ignoreNotLogin = false);
    // True when the record was reloaded from the service; never throws.
    static QCoro::Task<bool> loadInfo(bool ignoreNotLogin = false);
    // Opens the session of a login reply and shows the home frame. Throws (after
    // rolling the session back) when the reply cannot be turned into a session.
    static QCoro::Task<void> login(QVariantMap reply);
    // The logout request, then the local end and the login page. False when the
    // request failed; the session is then left as it was.
    static QCoro::Task<bool> logout();
    // Ends the session on this device.
    static QCoro::Task<void> clearLoginInfo();
    // The local end after the account was removed on the service: also deletes the
    // user's database and removes the tray icon.
    static QCoro::Task<void> remove();

    // The value of an option of the published record's "settings" (the last group
    // holding it wins); null when none holds it.
    static QString setting(const QString &name);
    static QCoro::Task<void> updateSetting(QString name, QVariant value);

    static bool inited();
    static bool retryPending();
    static bool initRunning();
    // The number of the current session (Session::current(): grows at each end of a
    // session and at each sign-in).
    static quint64 sessionNumber();
    // True while an end of a session runs.
    static bool clearing();

    static std::chrono::milliseconds retryInterval();
    // Tests shorten it; the product keeps 5 seconds.
    static void setRetryInterval(std::chrono::milliseconds interval);

    // The push channel's start (default SocketService::startSocket, not awaited).
    static void setSocketStarter(std::function<void()> starter);

    // Tests: signed out, no timer, default hooks kept.
    static void resetForTest();

signals:
    void initFinished();
    void sessionCleared();
    void stateChanged();

private:
    explicit UserAction(QObject *parent = nullptr);
    static void startRetry(bool ignoreNotLogin);
    static void endSession();

    QTimer m_retry;
};

// The QML face of UserAction.
class UserActionQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(UserAction)
    QML_SINGLETON

public:
    static UserActionQml *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE UserInfo info() const { return UserAction::info(); }
    // Each completes with true on success.
    Q_INVOKABLE QCoro::QmlTask logout();
    Q_INVOKABLE QCoro::QmlTask loadInfo();
    Q_INVOKABLE QCoro::QmlTask updateUserData(const QString &key, const QVariant &value);
    Q_INVOKABLE QCoro::QmlTask updateSetting(const QString &name, const QVariant &value);

private:
    explicit UserActionQml(QObject *parent = nullptr) : QObject(parent) {}
};
