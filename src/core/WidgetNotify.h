#pragma once

#include <QHash>
#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

// The notice counter handed to the callbacks.
struct NotifyData
{
    Q_GADGET
    QML_VALUE_TYPE(notifyData)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(bool showNum MEMBER showNum)
public:
    int count = 0;
    bool showNum = false;
    bool operator==(const NotifyData &o) const { return count == o.count && showNum == o.showNum; }
};

// One polled path and its callbacks, in registration order.
class NotifyApiInfo
{
public:
    using Callback = std::function<void(const NotifyData &)>;

    explicit NotifyApiInfo(QString api) : m_api(std::move(api)) {}

    QString api() const { return m_api; }
    bool hasCallbacks() const { return !m_callbacks.isEmpty(); }
    int callbackCount() const { return int(m_callbacks.size()); }

    void addCallback(int id, Callback callback);
    void removeCallback(int id);
    // Every callback in order; one that throws does not stop the others.
    void notify(const NotifyData &data) const;
    // Polls this entry's path (through the owning WidgetNotify's generation rules).
    void call();

private:
    QString m_api;
    struct Entry
    {
        int id;
        Callback callback;
    };
    QList<Entry> m_callbacks;
};

// Keeps the unread system-notice count fresh: polls every 10 seconds from first use,
// on resume (doneNotifyRequest) and when a callback registers, and hands each result to
// the registered callbacks.
//
// Replies are delivered newest-first only: clear() starts a new generation, and a reply
// of an older generation, or of a poll older than one already delivered (a poll or a
// notifyApi), is dropped, so a slow reply can never bring back a stale badge.
class WidgetNotify : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static const QString kSystemApi; // "/api/v1/user/notify/system"

    static WidgetNotify *getInstance();
    static WidgetNotify *create(QQmlEngine *, QJSEngine *);

    // Registers a callback for the notices path and polls it at once; the id removes it.
    int addNotifyApi(NotifyApiInfo::Callback callback);
    // QML: the callback receives a NotifyData.
    Q_INVOKABLE int addNotifyApi(const QJSValue &callback);
    Q_INVOKABLE void removeCallback(int id);
    // Hands data to the callbacks now, without asking the service.
    void notifyApi(const NotifyData &data);
    Q_INVOKABLE void notifyApi(int count, bool showNum);
    // Polls every entry now.
    Q_INVOKABLE void doneNotifyRequest();
    // Empties the registry and starts a new generation; the timer keeps running.
    Q_INVOKABLE void clear();

    // The registry key of a path: every "/" replaced by "_".
    static QString keyOf(const QString &api);
    NotifyApiInfo *entry(const QString &api = kSystemApi) const;
    int generation() const { return m_generation; }

    // Tests shorten or stop the period; it starts at 10 seconds.
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const { return m_timer.intervalAsDuration(); }

signals:
    // A poll has ended: delivered, dropped, failed or found no callbacks.
    void pollFinished();

private:
    friend class NotifyApiInfo;
    explicit WidgetNotify(QObject *parent = nullptr);
    QCoro::Task<void> poll(QString api);
    QCoro::Task<void> pollOnce(QString api);

    QHash<QString, std::shared_ptr<NotifyApiInfo>> m_registry;
    QTimer m_timer;
    int m_generation = 0;
    quint64 m_nextSeq = 0;      // order in which polls and direct deliveries started
    quint64 m_deliveredSeq = 0; // the newest of them delivered so far (0: none)
    int m_nextCallbackId = 1;
    QPointer<QJSEngine> m_engine;
};
