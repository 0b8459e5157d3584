#pragma once

#include "core/Global.h"
#include "messaging/NetworkMonitor.h"
#include "messaging/SocketMessage.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

// The one push channel of the signed-in session: a TLS WebSocket to "/service" whose
// frames are sealed envelopes. It answers the service's "ping", checks its own liveness
// on a timer and on network changes, reconnects after any loss the user did not ask
// for, sends the subscriptions after every connect, hands each frame to the handler of
// its flag and publishes the connection state (Global::appStatus).
//
// Static only; everything runs on the UI thread. Frame payloads, tokens and keys are
// never logged.
class SocketService
{
public:
    // A frame handler. It is called, not awaited, in arrival order; coroutines take the
    // message by value so it outlives the call.
    using Handler = std::function<void(SocketMessage)>;

    // The durations of the channel. Tests shrink them; the product keeps the defaults.
    struct Timings
    {
        int liveCheckMs = 5000;        // liveness check period
        int reconnectDelayMs = 2000;   // after a failed connect
        qint64 silenceLimitMs = 11000; // no "ping" for this long: reconnect
        int connectTimeoutMs = 15000;  // a handshake that never completes fails
        int closeTimeoutMs = 3000;     // close() waits this long for the closing handshake
    };

    // Closed by request (logout, account removal, exit): no reconnect until a connect
    // succeeds. The end of a session sets it before awaiting close().
    static inline bool closedByUser = false;

    // Starts the liveness timer and the network listener, then the first connect.
    // A new session may follow a logout: it clears closedByUser, so a failed first
    // attempt is retried.
    static QCoro::Task<void> startSocket();
    // One connect attempt; completes when it has ended. A failure schedules a reconnect;
    // an attempt overtaken by close() is dropped, never opened.
    static QCoro::Task<void> connect();
    // Schedules one connect after durationMs (0: the next turn of the event loop),
    // replacing any pending one; nothing while closedByUser.
    static void reConnect(int durationMs = 0);
    // One liveness check.
    static void liveManager();
    // Seals and writes one frame; with no socket the frame is dropped. Throws when the
    // frame cannot be sealed (the user's public key missing or unreadable).
    static QCoro::Task<void> send(SocketMessage message);
    static QCoro::Task<void> send(QString flag, QVariant data);
    // send() with the sealing done on a worker thread; frames handed over while a batch is
    // being sealed are sealed together next, and all leave in the order given. A frame
    // whose session ends before it is written is dropped (and throws).
    static QCoro::Task<void> sendSealedOffThread(SocketMessage message);
    // Closes the channel by request: sets closedByUser, drops a connect in flight and a
    // pending reconnect, stops the network listener and closes the socket.
    static QCoro::Task<void> close();
    static bool isOpen();

    // A later registration for the same flag replaces the earlier one.
    static void addMessageListener(const QString &flag, Handler handler);
    // Appends a subscription name (once); the list is sent after every connect.
    static void subscribe(const QString &name);
    static QStringList subscribeList();
    // Runs after every connect.
    static void addConnectListener(std::function<void()> callback);

    static void setAppStatus(Global::AppStatus status);
    static Global::AppStatus appStatus();

    // Local time of the last "ping" or of the last connect; invalid before the first.
    static QDateTime lastPingTime();

    // The envelope text of a frame as send() writes it: "key", "iv", "encrypted",
    // "token", "lang" in this order.
    static QString sealFrame(const SocketMessage &message);
    // The upgrade request: the address and the headers "token", "version", "build",
    // "system", "DeviceName", "lang" in this order.
    static QNetworkRequest buildRequest();

    static void setTimings(const Timings &timings);
    static Timings timings();
    // Where network-change notices come from (default NetworkMonitor::createPlatform).
    static void setNetworkMonitorFactory(NetworkMonitor::Factory factory);
    // The monitor in use since the last startSocket, or null.
    static NetworkMonitor *networkMonitor();

    // Tests: drop the socket, timers, handlers and subscriptions without a close.
    static void resetForTest();
};
