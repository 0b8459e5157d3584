#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "calls/CallTypes.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

// What the coordinator shows: the call page, the mini window, the incoming-call card,
// dialogs and toasts, and the window's own state. The application's presenter draws
// them with the call views; tests watch a fake.
class CallPresenter
{
public:
    virtual ~CallPresenter() = default;

    struct RingCard
    {
        CallPeer peer;
        bool isVideo = false;
        std::function<void()> onRefuse;
        std::function<void()> onAccept;
        // Runs whenever the card goes away (time-out, swipe, dismissed by code), inside
        // the call that removes it.
        std::function<void()> onDismiss;
        int durationMs = 0;
    };

    virtual void toast(const QString &text) = 0;
    virtual void dialog(const QString &text) = 0;
    virtual void showRingCard(RingCard card) = 0;
    // Nothing when no card shows; runs the card's onDismiss before it returns.
    virtual void dismissRingCard(bool animated) = 0;
    virtual void openCallPage() = 0;
    virtual void openMiniWindow(double left, double top) = 0;
    virtual void closeMiniWindow() = 0;
    // Shows the main window, which may be hidden in the tray.
    virtual void showMainWindow() = 0;
    virtual bool firstFrameDrawn() const = 0;
    virtual QSize windowSize() const = 0;
    // The keyboard focus leaves any text field.
    virtual void releaseFocus() = 0;
    virtual void keepAwake(bool on) = 0;
};

// Coordinates the screens and the call engine: starts placed and accepted calls, rings
// an incoming one with the card, opens the call page and the mini window, and holds the
// flags the signal dispatcher tests.
class VideoCaller : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isCalling READ isCallingFlag NOTIFY flagsChanged)
    Q_PROPERTY(bool isAsking READ isAskingFlag NOTIFY flagsChanged)

public:
    static VideoCaller *instance();
    static VideoCaller *create(QQmlEngine *, QJSEngine *);

    // Not owned; null restores the application's presenter.
    static void setPresenter(CallPresenter *presenter);
    static CallPresenter *presenter();

    // The incoming-call card is showing.
    static bool isCalling();
    // An "ask" was sent for an incoming "calling" and its window is open.
    static bool isAsking();
    static std::optional<QString> callToken();
    static CallPeer currentPeer();
    static bool callHandled();
    // Whether the ringing (or last rung) call is a video call.
    static bool ringIsVideo();
    static double floatingLeft();
    static double floatingTop();

    // Starts a call: placed (`isSender`) or accepted.
    static void show(CallPeer peer, bool isSender = true, bool isVideo = true);
    // Places a call to a user (a contact's page).
    Q_INVOKABLE void showCall(const QString &userId, const QString &name, const QString &avatar, bool isVideo)
    {
        show(CallPeer{userId, QString(), name, avatar}, true, isVideo);
    }
    // Rings an incoming call; `peerDevice` is the calling device (from its "answer").
    static QCoro::Task<> showCalling(bool isVideo, CallPeer peer, QString peerDevice = {});
    static QCoro::Task<> showInAppCalling(bool isVideo, CallPeer peer);
    // The caller gave up while the card rings.
    static void exitCalling();
    static void endCall();
    static void close();
    Q_INVOKABLE void closeCaller() { close(); }
    Q_INVOKABLE static void openBigWindow();
    // The incoming-call card's two buttons.
    Q_INVOKABLE static void refuseRing();
    Q_INVOKABLE static void acceptRing();
    Q_INVOKABLE static void moveToHistory();
    // The mini window was dragged to here.
    Q_INVOKABLE static void setFloatingPosition(double left, double top);
    static QString createCallToken();
    static bool isMyToken(const QString &text);
    static bool isMyChat(const QString &userId);

    // The dispatcher's side of the ask window: a "calling" from `callerId` was asked
    // about with `token`; the window closes after the ask time unless the token changed.
    static void startAsking(const QString &token, const QString &callerId);
    static bool isAskingUser(const QString &userId);

    bool isCallingFlag() const { return isCalling(); }
    bool isAskingFlag() const { return isAsking(); }

    // Tests: every flag cleared, the application's presenter back.
    static void resetForTest();

signals:
    void flagsChanged();

private:
    explicit VideoCaller(QObject *parent = nullptr);
    static void onAccept(CallPeer peer, bool isVideo);
    static void onCancel(CallPeer peer, bool isVideo);
    static void notify();
};
