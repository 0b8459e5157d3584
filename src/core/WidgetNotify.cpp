/*
 * Polls the service for the notice counter and hands it to registered callbacks. Timer ticks, new
 * registrations and explicit calls end in poll(), which wraps pollOnce() and reports its end,
 * while notifyApi delivers directly without a request. Both routes draw numbers from m_nextSeq and
 * record the delivered one in m_deliveredSeq; together with m_generation this decides which
 * replies still count.
 */
#include "core/WidgetNotify.h"

#include "core/Log.h"
#include "core/Request.h"
#include "core/SharedRules.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlEngine>

const QString WidgetNotify::kSystemApi = QStringLiteral("/api/v1/user/notify/system");

void NotifyApiInfo::addCallback(int id, Callback callback)
{
    m_callbacks.append({id, std::move(callback)});
}

void NotifyApiInfo::removeCallback(int id)
{
    for (qsizetype i = 0; i < m_callbacks.size(); ++i) {
        if (m_callbacks[i].id == id) {
            m_callbacks.removeAt(i);
            return;
        }
    }
}

void NotifyApiInfo::notify(const NotifyData &data) const
{
    // A copy: the list stays valid whatever a callback does.
    const QList<Entry> callbacks = m_callbacks;
    // A callback removed by an earlier one in this round still runs, since the copy holds it.
    for (const Entry &e : callbacks) {
        try {
            e.callback(data);
        } catch (const std::exception &ex) {
            qCWarning(lcNotify) << "notice callback failed:" << ex.what();
        } catch (...) {
            qCWarning(lcNotify) << "notice callback failed";
        }
    }
}

void NotifyApiInfo::call()
{
    // The returned task may be dropped: a QCoro task starts at once and runs on without its owner.
    WidgetNotify::getInstance()->poll(m_api);
}

WidgetNotify::WidgetNotify(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(std::chrono::seconds(10));
    connect(&m_timer, &QTimer::timeout, this, &WidgetNotify::doneNotifyRequest);
    m_timer.start();
}

WidgetNotify *WidgetNotify::getInstance()
{
    static QPointer<WidgetNotify> instance;
    if (!instance) {
        instance = new WidgetNotify;
        QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    }
    return instance;
}

WidgetNotify *WidgetNotify::create(QQmlEngine *, QJSEngine *engine)
{
    WidgetNotify *self = getInstance();
    self->m_engine = engine;
    return self;
}

QString WidgetNotify::keyOf(const QString &api)
{
    QString key = api;
    return key.replace(QLatin1Char('/'), QLatin1Char('_'));
}

NotifyApiInfo *WidgetNotify::entry(const QString &api) const
{
    // The registry keeps ownership, so rely on the pointer only until clear(); an unknown path
    // gives null.
    return m_registry.value(keyOf(api)).get();
}

void WidgetNotify::setInterval(std::chrono::milliseconds interval)
{
    if (interval.count() <= 0) {
        m_timer.stop();
        return;
    }
    m_timer.setInterval(interval);
    m_timer.start();
}

int WidgetNotify::addNotifyApi(NotifyApiInfo::Callback callback)
{
    const QString key = keyOf(kSystemApi);
    auto &info = m_registry[key];
    if (!info)
        info = std::make_shared<NotifyApiInfo>(kSystemApi);
    const int id = m_nextCallbackId++;
    info->addCallback(id, std::move(callback));
    // The callback must be in the list by now, because pollOnce gives up on an entry that has
    // none.
    info->call();
    return id;
}

int WidgetNotify::addNotifyApi(const QJSValue &callback)
{
    if (!callback.isCallable()) {
        qCWarning(lcNotify) << "addNotifyApi needs a function";
        // Ids start at 1, so 0 can stand for no registration.
        return 0;
    }
    QPointer<WidgetNotify> self(this);
    return addNotifyApi([self, callback](const NotifyData &data) {
        QJSValue fn = callback;
        QJSValue arg;
        if (self && self->m_engine)
            arg = self->m_engine->toScriptValue(data);
        const QJSValue result = fn.call({arg});
        // A script exception comes back as an error value, not a C++ throw, so the catch in
        // notify() would miss it.
        if (result.isError())
            qCWarning(lcNotify) << "notice callback failed:" << result.toString();
    });
}

void WidgetNotify::removeCallback(int id)
{
    if (NotifyApiInfo *info = entry())
        info->removeCallback(id);
}

void WidgetNotify::notifyApi(const NotifyData &data)
{
    NotifyApiInfo *info = entry();
    if (!info) {
        qCInfo(lcNotify).noquote() << QStringLiteral("接口%1未绑定").arg(kSystemApi);
        return;
    }
    // A direct delivery is newer than every poll still on its way.
    m_deliveredSeq = ++m_nextSeq;
    info->notify(data);
}

void WidgetNotify::notifyApi(int count, bool showNum)
{
    notifyApi(NotifyData{count, showNum});
}

void WidgetNotify::doneNotifyRequest()
{
    const auto entries = m_registry.values();
    for (const auto &info : entries)
        info->call();
}

void WidgetNotify::clear()
{
    m_registry.clear();
    // A request still running would otherwise find a callback registered after the clear and hand
    // it the old count.
    ++m_generation;
}

QCoro::Task<void> WidgetNotify::poll(QString api)
{
    QPointer<WidgetNotify> self(this);
    co_await pollOnce(api);
    if (self)
        emit self->pollFinished();
}

QCoro::Task<void> WidgetNotify::pollOnce(QString api)
{
    const QString key = keyOf(api);
    const auto info = m_registry.value(key);
    if (!info)
        co_return;
    if (!info->hasCallbacks()) {
        qCInfo(lcNotify).noquote() << QStringLiteral("调用widget_notify:接口%1，无回调函数").arg(api);
        co_return;
    }
    const int generation = m_generation;
    // With polls 1 and 2 running, a reply to 2 sets m_deliveredSeq to 2, and the later reply to 1
    // is dropped as 1 < 2. A notifyApi made before either reply takes 3 and makes both stale.
    const quint64 seq = ++m_nextSeq;
    QPointer<WidgetNotify> self(this);

    QVariantMap reply;
    try {
        reply = co_await Request::get(api, {}, false);
    } catch (const RequestError &e) {
        qCInfo(lcNotify).noquote() << QStringLiteral("调用widget_notify:%1，请求出错：%2").arg(api, e.message());
        co_return;
    }
    // The object may have gone during the await; its members must not be read before this test.
    if (!self)
        co_return;
    if (generation != m_generation || seq < m_deliveredSeq) {
        qCDebug(lcNotify) << "dropped a stale notice count";
        co_return;
    }

    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap map = data.toMap();
    NotifyData result;
    // A missing count is delivered as 0, while one of another type, such as a string or a double,
    // ends the poll with nothing delivered.
    if (map.contains(QStringLiteral("count"))) {
        const QVariant count = map.value(QStringLiteral("count"));
        switch (count.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            result.count = count.toInt();
            break;
        default:
            qCInfo(lcNotify).noquote() << QStringLiteral("调用widget_notify:%1，请求出错：%2")
                                              .arg(api, QStringLiteral("count is not an integer"));
            co_return;
        }
    }
    const QVariant showNum = map.value(QStringLiteral("show_num"));
    result.showNum = core::isTrue(showNum);

    const auto current = m_registry.value(key);
    if (!current)
        co_return;
    // Set before the callbacks run, so the higher number of a notifyApi made inside one is not
    // overwritten by this older one.
    m_deliveredSeq = seq;
    current->notify(result);
}
