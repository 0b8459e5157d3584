#include "messaging/SocketService.h"
#include "messaging/SocketFrame_p.h"

#include "core/QueuedResume.h"

#include "core/BackgroundThread.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/LocalStorage.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/VymEncrypt.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QAbstractSocket>
#include <QWebSocket>

#include <QCoroSignal>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// One connect attempt while it is in flight. `done` fires once, however it ends.
class ConnectAttempt : public QObject
{
    Q_OBJECT

public:
    ConnectAttempt(QWebSocket *socket, QObject *parent) : QObject(parent), socket(socket)
    {
        timeout.setSingleShot(true);
    }
    // Gone unfinished (its context went first): the connect waiting on it still ends.
    ~ConnectAttempt() override { finish(); }

    // co_await attempt->finishedAwaiter(): resumes from the event loop once finished.
    struct Awaiter
    {
        ConnectAttempt *attempt;
        bool await_ready() const noexcept { return attempt->finished; }
        void await_suspend(std::coroutine_handle<> h) { attempt->m_waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter finishedAwaiter() { return {this}; }

    QPointer<QWebSocket> socket;
    QTimer timeout{this};
    bool finished = false;
    // The session token the handshake carries.
    QString token;

    void finish()
    {
        if (finished)
            return;
        finished = true;
        if (auto h = std::exchange(m_waiter, {}))
            QueuedResume::post(h);
        emit done();
    }

signals:
    void done();

private:
    std::coroutine_handle<> m_waiter;
};

struct State
{
    QPointer<QObject> context;        // owns sockets, timers and attempts
    QPointer<QWebSocket> socket;      // the open (or last opened) socket
    QPointer<ConnectAttempt> attempt; // the connect in flight
    QPointer<QTimer> liveTimer;
    QPointer<QTimer> reconnectTimer;
    QPointer<NetworkMonitor> network;
    bool connecting = false;
    QDateTime lastPingTime;
    qint64 lastPingMono = 0;
    QStringList subscribeList;
    // The session token the open channel was opened with.
    QString channelToken;
    QHash<QString, SocketService::Handler> messageEvents;
    QList<std::function<void()>> connectEvents;
    SocketService::Timings timings;
    NetworkMonitor::Factory networkFactory;
};

State &state()
{
    // The channel's state belongs to the UI thread; only ImDb's jobs run elsewhere.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    static State s;
    return s;
}

QObject *context()
{
    State &s = state();
    if (!s.context)
        s.context = new QObject(QCoreApplication::instance());
    return s.context;
}

QTimer *liveTimer()
{
    State &s = state();
    if (!s.liveTimer) {
        s.liveTimer = new QTimer(context());
        QObject::connect(s.liveTimer, &QTimer::timeout, s.liveTimer, [] { SocketService::liveManager(); });
    }
    return s.liveTimer;
}

QTimer *reconnectTimer()
{
    State &s = state();
    if (!s.reconnectTimer) {
        s.reconnectTimer = new QTimer(context());
        s.reconnectTimer->setSingleShot(true);
        QObject::connect(s.reconnectTimer, &QTimer::timeout, s.reconnectTimer, [] { SocketService::connect(); });
    }
    return s.reconnectTimer;
}

void cancelReconnect()
{
    if (QTimer *t = state().reconnectTimer)
        t->stop();
}

void stopNetworkListener()
{
    State &s = state();
    if (NetworkMonitor *m = s.network) {
        s.network = nullptr;
        m->disconnect();
        m->deleteLater();
    }
}

void markPing()
{
    State &s = state();
    s.lastPingTime = Clock::instance()->now();
    s.lastPingMono = Clock::instance()->monotonicMs();
}

// Control characters would let a value end its header line early.
QByteArray headerValue(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return out;
}

// Ends a socket that is no longer the channel's; deleted once closed.
void disposeSocket(QWebSocket *ws)
{
    if (!ws)
        return;
    QObject::disconnect(ws, nullptr, context(), nullptr);
    if (ws->state() != QAbstractSocket::ConnectedState) {
        ws->abort();
        ws->deleteLater();
        return;
    }
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    // A peer that never answers the closing handshake does not keep it alive.
    QTimer::singleShot(state().timings.closeTimeoutMs, ws, [ws] {
        ws->abort();
        ws->deleteLater();
    });
    ws->close();
}

// Cancels the listeners of the current socket and forgets it.
QWebSocket *takeSocket()
{
    State &s = state();
    QWebSocket *ws = s.socket;
    s.socket = nullptr;
    if (ws)
        QObject::disconnect(ws, nullptr, context(), nullptr);
    return ws;
}

// The connect in flight is given up: its socket is aborted and it counts as ended.
void dropAttempt()
{
    State &s = state();
    ConnectAttempt *a = s.attempt;
    s.attempt = nullptr;
    if (!a)
        return;
    a->timeout.stop();
    if (QWebSocket *ws = a->socket) {
        QObject::disconnect(ws, nullptr, a, nullptr);
        ws->abort();
        ws->deleteLater();
    }
    a->finish();
}

void onMessage(const QString &text);

void onDone()
{
    qCInfo(lcSocket).noquote() << "[imsocket]============================连接关闭";
    disposeSocket(takeSocket());
    State &s = state();
    if (!s.connecting && !SocketService::closedByUser)
        SocketService::reConnect(0);
}

void onError(QWebSocket *ws)
{
    qCInfo(lcSocket).noquote() << "[imsocket]=============================发生错误" << ws->errorString();
    // Not a close by request: the next liveness check finds no socket and reconnects.
    disposeSocket(takeSocket());
    State &s = state();
    if (!s.attempt)
        s.connecting = false;
}

void hookStream(QWebSocket *ws)
{
    QObject *ctx = context();
    QObject::connect(ws, &QWebSocket::textMessageReceived, ctx, [ws](const QString &text) {
        if (state().socket == ws)
            onMessage(text);
    });
    QObject::connect(ws, &QWebSocket::disconnected, ctx, [ws] {
        if (state().socket == ws)
            onDone();
    });
    QObject::connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), ctx,
                     [ws](QAbstractSocket::SocketError) {
                         if (state().socket == ws)
                             onError(ws);
                     });
}

QString currentToken()
{
    return LocalStorage::get(QStringLiteral("token")).toString();
}

// The channel belongs to the session it was opened for: once another sign-in has
// replaced that token, the service drops its frames ("token of another session"), so
// it is closed and opened again with the current token.
bool channelIsStale(const QString &opened)
{
    return opened != currentToken();
}

void reopenForCurrentToken()
{
    qCInfo(lcSocket).noquote() << "[imsocket] the channel was opened for an earlier session; opening it again";
    disposeSocket(takeSocket());
    if (!state().connecting && !SocketService::closedByUser)
        SocketService::reConnect(0);
}

// The TLS socket writes its buffer only when the event loop comes round again, which
// can be long after a send that opens a page; a call's signals cannot wait for that.
void writeNow(QWebSocket *ws, const QString &text)
{
    ws->sendTextMessage(text);
    ws->flush();
}

// Writes one frame now; throws when it cannot be sealed or the channel belongs to an
// earlier session.
void sendNow(const SocketMessage &message)
{
    State &s = state();
    if (s.socket && channelIsStale(s.channelToken)) {
        reopenForCurrentToken();
        throw std::runtime_error("the channel belongs to an earlier session");
    }
    const QString text = SocketService::sealFrame(message);
    if (QWebSocket *ws = s.socket)
        writeNow(ws, text);
}

void onConnect()
{
    State &s = state();
    cancelReconnect();
    s.connecting = false;
    SocketService::closedByUser = false;
    markPing();
    SocketService::setAppStatus(Global::Receiving);
    const QString now = Clock::instance()->now().toString(kTimeFormat);
    for (const QString &name : std::as_const(s.subscribeList)) {
        try {
            sendNow(SocketMessage(QStringLiteral("subscribe"), name, now));
        } catch (const std::exception &e) {
            qCWarning(lcSocket).noquote() << "[imsocket] subscription not sent:" << e.what();
        }
    }
    const auto callbacks = s.connectEvents;
    for (const auto &callback : callbacks) {
        try {
            callback();
        } catch (const std::exception &e) {
            qCWarning(lcSocket).noquote() << "[imsocket] connect listener failed:" << e.what();
        }
    }
}

// Frames are small and each is awaited by someone (a call's signals most of all): with
// Nagle on, one sent right after another waits for the peer's delayed ACK, up to 200 ms.
void setLowDelay(QWebSocket *ws)
{
    const auto sockets = ws->findChildren<QAbstractSocket *>();
    for (QAbstractSocket *socket : sockets)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (sockets.isEmpty())
        qCWarning(lcSocket) << "[imsocket] no socket under the channel to switch Nagle off";
}

void onOpened(ConnectAttempt *a)
{
    State &s = state();
    QWebSocket *ws = a->socket;
    a->timeout.stop();
    if (ws)
        QObject::disconnect(ws, nullptr, a, nullptr);
    if (s.attempt != a || !ws) {
        // Overtaken by close(): never becomes the channel.
        if (ws) {
            ws->abort();
            ws->deleteLater();
        }
        a->finish();
        return;
    }
    s.attempt = nullptr;
    if (channelIsStale(a->token)) {
        // Another sign-in while the handshake ran: this channel would speak for a
        // session that is no longer the user's.
        ws->abort();
        ws->deleteLater();
        s.connecting = false;
        a->finish();
        qCInfo(lcSocket).noquote() << "[imsocket] opened for an earlier session; opening it again";
        if (!SocketService::closedByUser)
            SocketService::reConnect(0);
        return;
    }
    s.socket = ws;
    s.channelToken = a->token;
    setLowDelay(ws);
    hookStream(ws);
    qCInfo(lcSocket).noquote() << "[imsocket]=======socket连接成功";
    onConnect();
    a->finish();
}

void onOpenFailed(ConnectAttempt *a, const QString &error)
{
    if (a->finished)
        return;
    State &s = state();
    a->timeout.stop();
    if (QWebSocket *ws = a->socket) {
        QObject::disconnect(ws, nullptr, a, nullptr);
        ws->abort();
        ws->deleteLater();
    }
    if (s.attempt == a) {
        s.attempt = nullptr;
        qCWarning(lcSocket).noquote() << "[imsocket]=======连接失败:" << error;
        s.connecting = false;
        SocketService::reConnect(s.timings.reconnectDelayMs);
    }
    a->finish();
}

QJsonObject parseObject(const QByteArray &text, const char *what)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error(what);
    return doc.object();
}

QJsonObject openIncoming(const QString &text, bool &sealed)
{
    sealed = false;
    const QJsonObject outer = parseObject(text.toUtf8(), "the text is not a JSON object");
    const std::optional<QString> inner = SocketFrame::openSealed(outer);
    if (!inner)
        return outer;
    sealed = true;
    return parseObject(inner->toUtf8(), "the inner frame is not a JSON object");
}

void onMessage(const QString &text)
{
    State &s = state();
    if (text == QLatin1String("ping")) {
        markPing();
        if (QWebSocket *ws = s.socket)
            ws->sendTextMessage(QStringLiteral("pong"));
        qCDebug(lcSocket).noquote() << "=============收到心跳：" + text;
        return;
    }
    QJsonObject frame;
    bool sealed = false;
    try {
        frame = openIncoming(text, sealed);
    } catch (const std::exception &e) {
        // The reason only: the text may be a sealed message.
        qCWarning(lcSocket).noquote() << "[imsocket]=======出错了：" << e.what();
        return;
    }
    SocketMessage message = SocketMessage::fromJson(frame);
    // The service seals every chat frame under the user's key; only system notices such
    // as "no-login" may come bare. A bare chat frame is anyone's forgery.
    if (!sealed && message.flag == QLatin1String("chat")) {
        qCWarning(lcSocket).noquote() << "[imsocket] an unsealed chat frame was dropped";
        return;
    }
    const auto it = s.messageEvents.constFind(message.flag);
    if (it == s.messageEvents.cend())
        return;
    const SocketService::Handler handler = *it; // it may replace itself
    try {
        handler(std::move(message));
    } catch (const std::exception &e) {
        qCWarning(lcSocket).noquote() << "[imsocket] handler failed:" << e.what();
    } catch (...) {
        qCWarning(lcSocket).noquote() << "[imsocket] handler failed";
    }
}

} // namespace

QJsonObject SocketFrame::open(const QString &text, bool &sealed)
{
    return openIncoming(text, sealed);
}

std::optional<QString> SocketFrame::openSealed(const QJsonObject &envelope)
{
    const QString key = envelope.value(QStringLiteral("key")).toString();
    const QString iv = envelope.value(QStringLiteral("iv")).toString();
    if (key.isEmpty() || iv.isEmpty())
        return std::nullopt;
    const QString openedKey = VymEncrypt::privateDecode(key);
    const QString openedIv = VymEncrypt::privateDecode(iv);
    if (openedKey.isEmpty() || openedIv.isEmpty())
        return std::nullopt;
    return VymEncrypt::aesDecode(envelope.value(QStringLiteral("encrypted")).toString(), openedIv, openedKey);
}

QCoro::Task<void> SocketService::startSocket()
{
    State &s = state();
    // A new session: whatever closed the last one no longer blocks its reconnects.
    closedByUser = false;
    liveTimer()->stop();
    stopNetworkListener();

    liveTimer()->start(s.timings.liveCheckMs);
    qCInfo(lcSocket).noquote() << "=============================监听网络变化了===========";
    std::unique_ptr<NetworkMonitor> monitor = s.networkFactory ? s.networkFactory() : NetworkMonitor::createPlatform();
    if (monitor) {
        s.network = monitor.release();
        s.network->setParent(context());
        QObject::connect(s.network, &NetworkMonitor::changed, context(), [] {
            qCInfo(lcSocket).noquote() << "=============================网络变化了，检查连接情况===========";
            liveManager();
        });
    }
    co_await connect();
}

QCoro::Task<void> SocketService::connect()
{
    State &s = state();
    if (s.connecting)
        co_return;
    s.connecting = true;
    cancelReconnect();
    setAppStatus(Global::Connecting);

    QPointer<ConnectAttempt> attempt;
    try {
        disposeSocket(takeSocket());
        const QNetworkRequest request = buildRequest();
        auto *ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context());
        attempt = new ConnectAttempt(ws, context());
        attempt->token = currentToken();
        s.attempt = attempt;
        ConnectAttempt *a = attempt;
        QObject::connect(ws, &QWebSocket::connected, a, [a] { onOpened(a); });
        QObject::connect(ws, &QWebSocket::disconnected, a,
                         [a] { onOpenFailed(a, a->socket ? a->socket->errorString() : QString()); });
        QObject::connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), a,
                         [a](QAbstractSocket::SocketError) {
                             onOpenFailed(a, a->socket ? a->socket->errorString() : QString());
                         });
        QObject::connect(&a->timeout, &QTimer::timeout, a,
                         [a] { onOpenFailed(a, QStringLiteral("the handshake timed out")); });
        a->timeout.start(s.timings.connectTimeoutMs);
        // Certificates are verified as the process-wide TLS settings say.
        ws->open(request);
    } catch (const std::exception &e) {
        if (attempt) {
            onOpenFailed(attempt, QString::fromUtf8(e.what()));
        } else {
            qCWarning(lcSocket).noquote() << "[imsocket]=======连接失败:" << e.what();
            s.connecting = false;
            reConnect(s.timings.reconnectDelayMs);
        }
    }
    if (attempt && !attempt->finished)
        co_await attempt->finishedAwaiter();
    if (attempt)
        attempt->deleteLater();
}

void SocketService::reConnect(int durationMs)
{
    if (closedByUser)
        return;
    qCInfo(lcSocket).noquote() << "[imsocket]==============准备重连==================";
    setAppStatus(Global::Connecting);
    QTimer *t = reconnectTimer();
    t->stop();
    t->start(std::max(0, durationMs));
}

void SocketService::liveManager()
{
    State &s = state();
    if (closedByUser || s.connecting)
        return;
    const qint64 silent = Clock::instance()->monotonicMs() - s.lastPingMono;
    const bool healthy = isOpen() && silent < s.timings.silenceLimitMs;
    if (!healthy) {
        reConnect(0);
        return;
    }
    if (appStatus() == Global::Connecting)
        setAppStatus(Global::Normal);
}

namespace {

// The envelope with the token and language given: the sealing itself touches nothing of
// the UI thread, so it can run on a worker.
QString sealFrameWith(const SocketMessage &message, const QString &token, const QString &lang)
{
    const AesSealed sealed = VymEncrypt::aesEncode(message.toString());
    const QString key = VymEncrypt::privateEncode(sealed.key);
    const QString iv = VymEncrypt::privateEncode(sealed.iv);
    const QJsonValue tokenValue = token.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(token);
    // Written by hand: QJsonObject would sort the keys.
    return QStringLiteral("{\"key\":") + SocketMessage::jsonText(key) + QStringLiteral(",\"iv\":")
           + SocketMessage::jsonText(iv) + QStringLiteral(",\"encrypted\":")
           + SocketMessage::jsonText(sealed.encrypted)
           + QStringLiteral(",\"token\":") + SocketMessage::jsonText(tokenValue) + QStringLiteral(",\"lang\":")
           + SocketMessage::jsonText(lang) + QLatin1Char('}');
}

} // namespace

QString SocketService::sealFrame(const SocketMessage &message)
{
    return sealFrameWith(message, LocalStorage::get(QStringLiteral("token")).toString(),
                         Global::getSystemLanguage());
}

QCoro::Task<void> SocketService::send(SocketMessage message)
{
    if (message.time.isEmpty())
        message.time = Clock::nowText();
    sendNow(message);
    co_return;
}

QCoro::Task<void> SocketService::send(QString flag, QVariant data)
{
    co_await send(SocketMessage(std::move(flag), std::move(data)));
}

namespace {

// A frame handed to sendSealedOffThread, from its hand-over until it is written.
struct AwayFrame
{
    SocketMessage message;
    quint64 session = 0;
    QString text; // sealed, on the worker
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

struct AwaySealing
{
    QList<std::shared_ptr<AwayFrame>> queue;
    bool running = false;
};

AwaySealing &awaySealing()
{
    static AwaySealing a;
    return a;
}

// One thread, kept: batches are sealed one after another, so frames leave in order.
QThreadPool &sealingPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Seals a batch on the worker and resumes on the UI thread once it is done.
struct SealBatch
{
    QList<std::shared_ptr<AwayFrame>> batch;
    QString token;
    QString lang;
    // The pool's queue and the posted resume hand the frames over, but a thread checker
    // does not see into Qt's locks; this atomic shows it the two hand-overs.
    std::shared_ptr<std::atomic<bool>> onWorker = std::make_shared<std::atomic<bool>>(false);
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        onWorker->store(true, std::memory_order_release);
        sealingPool().start([batch = batch, token = token, lang = lang, gate = onWorker, h] {
            gate->load(std::memory_order_acquire);
            core::markBackgroundThread("kavrel-seal");
            for (const auto &f : batch) {
                try {
                    f->text = sealFrameWith(f->message, token, lang);
                } catch (...) {
                    f->error = std::current_exception();
                }
            }
            gate->store(false, std::memory_order_release);
            QueuedResume::post(h);
        });
    }
    void await_resume() const noexcept { onWorker->load(std::memory_order_acquire); }
};

QCoro::Task<> runAwaySealing()
{
    AwaySealing &a = awaySealing();
    a.running = true;
    while (!a.queue.isEmpty()) {
        const QList<std::shared_ptr<AwayFrame>> batch = std::exchange(a.queue, {});
        SealBatch sealing{batch, currentToken(), Global::getSystemLanguage()};
        co_await sealing;
        State &s = state();
        for (const auto &f : batch) {
            if (f->error)
                continue;
            // Sealed for a session that has ended meanwhile, or for a channel that another
            // sign-in replaced: not written.
            if (f->session != Session::current() || (s.socket && channelIsStale(s.channelToken))) {
                f->error = std::make_exception_ptr(std::runtime_error("the session ended before the frame went out"));
                continue;
            }
            if (QWebSocket *ws = s.socket)
                writeNow(ws, f->text);
        }
        for (const auto &f : batch) {
            if (auto h = std::exchange(f->waiter, {}))
                h.resume();
        }
    }
    a.running = false;
}

} // namespace

QCoro::Task<void> SocketService::sendSealedOffThread(SocketMessage message)
{
    State &s = state();
    if (s.socket && channelIsStale(s.channelToken)) {
        reopenForCurrentToken();
        throw std::runtime_error("the channel belongs to an earlier session");
    }
    if (message.time.isEmpty())
        message.time = Clock::nowText();
    auto frame = std::make_shared<AwayFrame>();
    frame->message = std::move(message);
    frame->session = Session::current();
    struct Awaiter
    {
        std::shared_ptr<AwayFrame> frame;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            frame->waiter = h;
            awaySealing().queue.append(frame);
            if (!awaySealing().running)
                runAwaySealing();
        }
        void await_resume() const noexcept {}
    };
    Awaiter handOver{frame};
    co_await handOver;
    if (frame->error)
        std::rethrow_exception(frame->error);
}

QCoro::Task<void> SocketService::close()
{
    State &s = state();
    closedByUser = true;
    cancelReconnect();
    stopNetworkListener();
    dropAttempt();
    QPointer<QWebSocket> ws = takeSocket();
    s.connecting = false;
    try {
        if (ws && ws->state() == QAbstractSocket::ConnectedState) {
            ws->close();
            if (ws && ws->state() != QAbstractSocket::UnconnectedState)
                co_await qCoro(ws.data(), &QWebSocket::disconnected,
                               std::chrono::milliseconds(s.timings.closeTimeoutMs));
        }
        if (ws) {
            ws->abort();
            ws->deleteLater();
        }
        qCInfo(lcSocket).noquote() << "==========socket关闭连接";
    } catch (const std::exception &e) {
        qCWarning(lcSocket).noquote() << "[imsocket]=======关闭连接出错" << e.what();
    }
}

bool SocketService::isOpen()
{
    QWebSocket *ws = state().socket;
    return ws && ws->state() == QAbstractSocket::ConnectedState;
}

void SocketService::addMessageListener(const QString &flag, Handler handler)
{
    state().messageEvents.insert(flag, std::move(handler));
}

void SocketService::subscribe(const QString &name)
{
    // One "subscribe" per name and connect, however often it is added.
    if (!state().subscribeList.contains(name))
        state().subscribeList.append(name);
}

QStringList SocketService::subscribeList()
{
    return state().subscribeList;
}

void SocketService::addConnectListener(std::function<void()> callback)
{
    state().connectEvents.append(std::move(callback));
}

void SocketService::setAppStatus(Global::AppStatus status)
{
    Global::instance()->setAppStatus(status);
}

Global::AppStatus SocketService::appStatus()
{
    return Global::instance()->appStatus();
}

QDateTime SocketService::lastPingTime()
{
    return state().lastPingTime;
}

QNetworkRequest SocketService::buildRequest()
{
    QUrl url(Config::socketUrl());
    // The channel carries the session token in its headers: never without TLS.
    if (url.scheme().compare(QLatin1String("wss"), Qt::CaseInsensitive) != 0)
        url.setScheme(QStringLiteral("wss"));
    QNetworkRequest request(url);
    request.setRawHeader("token", headerValue(LocalStorage::get(QStringLiteral("token")).toString()));

    const QVariantMap info = Global::instance()->systemInfo().toMap();
    // A value that cannot be read leaves out its header and those after it.
    static const std::pair<const char *, const char *> fields[] = {{"version", "app_version"},
                                                                   {"build", "app_build"},
                                                                   {"system", "system"},
                                                                   {"DeviceName", "device_name"}};
    for (const auto &[header, key] : fields) {
        const QVariant value = info.value(QLatin1String(key));
        if (!value.isValid() || value.isNull() || !value.canConvert<QString>())
            return request;
        const QString text = value.toString();
        // DeviceName as a URI component: letters, digits and -_.!~*'() stay as they are.
        request.setRawHeader(header, qstrcmp(header, "DeviceName") == 0 ? QUrl::toPercentEncoding(text, "!~*'()")
                                                                        : headerValue(text));
    }
    request.setRawHeader("lang", headerValue(Global::getSystemLanguage()));
    return request;
}

void SocketService::setTimings(const Timings &timings)
{
    State &s = state();
    s.timings = timings;
    if (s.liveTimer && s.liveTimer->isActive())
        s.liveTimer->setInterval(timings.liveCheckMs);
}

SocketService::Timings SocketService::timings()
{
    return state().timings;
}

void SocketService::setNetworkMonitorFactory(NetworkMonitor::Factory factory)
{
    state().networkFactory = std::move(factory);
}

NetworkMonitor *SocketService::networkMonitor()
{
    return state().network;
}

void SocketService::resetForTest()
{
    State &s = state();
    dropAttempt();
    if (QWebSocket *ws = takeSocket()) {
        ws->abort();
        ws->deleteLater();
    }
    cancelReconnect();
    if (s.liveTimer)
        s.liveTimer->stop();
    stopNetworkListener();
    s.connecting = false;
    closedByUser = false;
    s.lastPingTime = {};
    s.lastPingMono = 0;
    s.subscribeList.clear();
    s.messageEvents.clear();
    s.connectEvents.clear();
}

#include "SocketService.moc"
