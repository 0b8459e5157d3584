/*
 * Keeps the state of the ring, the ask window and the call screens in one shared State, and drives
 * the presenter, the sounds and VymCall from it. An incoming call goes from startAsking() to
 * showCalling() and showInAppCalling(), whose card leads to onAccept() or onCancel(). Both an
 * accepted and a placed call go through show(), which starts VymCall and then opens the page.
 * Endings run through endCall() or close(), which clear the flags and stop the sound. The order of
 * card dismissal and flag changes matters, because dismissing the card runs its onDismiss at once.
 */
#include "calls/VideoCaller.h"

#include "calls/CallSignals.h"
#include "core/Global.h"
#include "core/Log.h"
#include "core/SharedRules.h"
#include "calls/VymCall.h"
#include "core/VymSound.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QUuid>

CallPresenter *makeQmlCallPresenter(); // CallViews.cpp

namespace {

struct State
{
    bool isCalling = false;
    bool isAsking = false;
    // Set by startAsking() for an incoming call and by createCallToken(); a ring and close() clear
    // it.
    std::optional<QString> callToken;
    CallPeer currentPeer;
    // True once the ring has been dealt with, so that onCancel() sends and records a refusal at
    // most once per ring.
    bool callHandled = false;
    double floatingLeft = 0;
    double floatingTop = 150;
    // The caller the open ask window is about; only its "answer" rings.
    QString askingUserId;
    // The calling device of the ringing call, and whether it is a video call.
    QString ringDevice;
    bool ringIsVideo = false;
    // Each ring is a new generation, so a wait for the first frame that outlives its
    // ring does not show a card for it.
    quint64 ringGeneration = 0;
    // The actions of the card on show.
    std::function<void()> cardRefuse;
    // Copies of the card's own callbacks, run by refuseRing() and acceptRing(). Each of those
    // clears both, so one tap settles the ring.
    std::function<void()> cardAccept;
    CallPresenter *presenter = nullptr;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

VideoCaller::VideoCaller(QObject *parent) : QObject(parent) {}

VideoCaller *VideoCaller::instance()
{
    // The application object is the parent, so it must exist before the first call.
    static VideoCaller *self = new VideoCaller(QCoreApplication::instance());
    return self;
}

VideoCaller *VideoCaller::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would take the singleton as its own and delete it, while C++
    // code goes on using it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void VideoCaller::notify()
{
    emit instance()->flagsChanged();
}

void VideoCaller::setPresenter(CallPresenter *presenter)
{
    state().presenter = presenter;
}

// A presenter set by setPresenter() wins. Otherwise the QML one is built on first need and kept,
// so a process that sets its own early does not build the views.
CallPresenter *VideoCaller::presenter()
{
    State &s = state();
    if (!s.presenter) {
        static CallPresenter *app = makeQmlCallPresenter();
        return app;
    }
    return s.presenter;
}

bool VideoCaller::isCalling()
{
    return state().isCalling;
}
bool VideoCaller::isAsking()
{
    return state().isAsking;
}
std::optional<QString> VideoCaller::callToken()
{
    return state().callToken;
}
CallPeer VideoCaller::currentPeer()
{
    return state().currentPeer;
}
bool VideoCaller::callHandled()
{
    return state().callHandled;
}
bool VideoCaller::ringIsVideo()
{
    return state().ringIsVideo;
}
double VideoCaller::floatingLeft()
{
    return state().floatingLeft;
}
double VideoCaller::floatingTop()
{
    return state().floatingTop;
}

// Runs for placed and accepted calls alike, and just while VymCall is idle. For an accepted call
// the ring's device goes along, so the call is bound to it; a placed call has no device until the
// peer replies.
void VideoCaller::show(CallPeer peer, bool isSender, bool isVideo)
{
    State &s = state();
    VymCall *engine = VymCall::getInstance();
    if (engine->callStatus() != CallStatus::idle) {
        presenter()->dialog(QStringLiteral("You are currently on a call"));
        return;
    }
    if (isSender) {
        // A ring on this device is refused before the user's own call goes out; an ask
        // window (the ring is about to show) counts as a call.
        if (s.isAsking) {
            presenter()->dialog(QStringLiteral("You are currently on a call"));
            return;
        }
        if (s.isCalling && !s.currentPeer.isEmpty()) {
            // Refusing comes before the card is dismissed: onDismiss sets callHandled, after which
            // onCancel() would send no refusal.
            onCancel(s.currentPeer, s.ringIsVideo);
            presenter()->dismissRingCard(true);
        }
    }
    try {
        presenter()->keepAwake(true);
        s.currentPeer = peer;
        s.isCalling = false;
        notify();
        const QSize window = presenter()->windowSize();
        // 250 design units (half a logical pixel each) for a video box, 80 pixels for a voice box.
        s.floatingTop = 150;
        // Puts the mini window at the right edge: with a window 1000 wide, left is 875 for video
        // and 920 for voice.
        s.floatingLeft = window.width() - (isVideo ? 125.0 : 80.0);
        presenter()->releaseFocus();
        engine->setWindowSizeSource([] { return presenter()->windowSize(); });
        // start() sets the call status before it returns, which openBigWindow() below tests. An
        // accepted call whose media fails at once is idle again by then, and no page opens.
        engine->start(isSender, true, peer, isVideo, isSender ? QString() : s.ringDevice);
        openBigWindow();
    } catch (const std::exception &e) {
        qCWarning(lcCalls).noquote() << "starting a call failed:" << e.what();
        presenter()->toast(QStringLiteral("Abnormal call"));
        core::logged(CallSignals::saveCallRecord(peer, QStringLiteral("error"), isSender, isVideo), lcCalls(),
                     "call record");
        core::logged(CallSignals::cancelCall(peer.userId, QStringLiteral("error")), lcCalls(),
                     "error cancel");
    }
}

// Marks the ring in the state at once, but shows the card after the window has drawn its first
// frame. Resetting the token also makes the pending ask timer leave this ring alone.
QCoro::Task<> VideoCaller::showCalling(bool isVideo, CallPeer peer, QString peerDevice)
{
    State &s = state();
    s.currentPeer = peer;
    s.isCalling = true;
    s.callHandled = false;
    s.callToken.reset();
    s.isAsking = false;
    s.askingUserId.clear();
    s.ringDevice = peerDevice;
    s.ringIsVideo = isVideo;
    const quint64 generation = ++s.ringGeneration;
    notify();
    // Looks again each second. After the wait the ring may have been ended, or replaced by a newer
    // one, and then the card must not appear.
    while (!presenter()->firstFrameDrawn()) {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(1000);
        co_await wait;
        if (state().ringGeneration != generation || !state().isCalling)
            co_return;
    }
    presenter()->showMainWindow();
    Global::instance()->setForeground(true);
    co_await showInAppCalling(isVideo, peer);
}

QCoro::Task<> VideoCaller::showInAppCalling(bool isVideo, CallPeer peer)
{
    if (!Global::instance()->isForeground())
        co_return;
    if (isVideo)
        VymSound::playVideoCall();
    else
        VymSound::playAudioCall();
    // The callback ends an unanswered ring. After an accept or refusal isCalling is false, and
    // exitCalling() does nothing.
    VymSound::vibrate(60, [] { exitCalling(); });
    CallPresenter::RingCard card;
    card.peer = peer;
    card.isVideo = isVideo;
    card.durationMs = VymCall::timings().cardMs;
    // The card goes first, because its onDismiss clears the current peer and stops the sound. Run
    // after onAccept(), it would wipe the peer of the call just started.
    card.onAccept = [peer, isVideo] {
        presenter()->dismissRingCard(false);
        onAccept(peer, isVideo);
    };
    // The other way round from accepting: onCancel() must run while callHandled is still false,
    // and the dismissal sets it.
    card.onRefuse = [peer, isVideo] {
        onCancel(peer, isVideo);
        presenter()->dismissRingCard(true);
    };
    // Runs for a time-out or swipe too, and then no refusal is sent. The ring device is left in
    // place, since show() reads it right after an accepted card is dismissed.
    card.onDismiss = [] {
        State &s = state();
        s.cardRefuse = nullptr;
        s.cardAccept = nullptr;
        VymSound::stop();
        s.currentPeer = {};
        s.isCalling = false;
        s.callHandled = true;
        notify();
    };
    // Copied before the card is moved into the presenter, which leaves its callbacks unusable
    // here.
    state().cardRefuse = card.onRefuse;
    state().cardAccept = card.onAccept;
    presenter()->showRingCard(std::move(card));
    co_return;
}

void VideoCaller::onAccept(CallPeer peer, bool isVideo)
{
    state().isCalling = false;
    notify();
    show(peer, false, isVideo);
}

// The peer comes by value: callers may pass the state's own currentPeer, which is cleared before
// the record and the reply use it.
void VideoCaller::onCancel(CallPeer peer, bool isVideo)
{
    State &s = state();
    VymSound::stop();
    s.currentPeer = {};
    s.isCalling = false;
    if (!s.callHandled) {
        core::logged(CallSignals::saveCallRecord(peer, QStringLiteral("refuse"), false, isVideo), lcCalls(),
                     "call record");
        core::logged(CallSignals::callReply(peer.userId, false), lcCalls(), "refusing reply");
    }
    s.callHandled = true;
    notify();
}

void VideoCaller::refuseRing()
{
    // Taken out first: a second tap, or a tap after the card went, does nothing.
    auto action = std::exchange(state().cardRefuse, nullptr);
    state().cardAccept = nullptr;
    if (action)
        action();
}

void VideoCaller::acceptRing()
{
    // Moving the action into a local also keeps it alive while it runs, as the card's onDismiss
    // clears the stored one in the middle of it.
    auto action = std::exchange(state().cardAccept, nullptr);
    state().cardRefuse = nullptr;
    if (action)
        action();
}

void VideoCaller::exitCalling()
{
    State &s = state();
    // An accepted or refused ring is no longer calling, so a late end of the ring does not disturb
    // what followed it.
    if (!s.isCalling || s.currentPeer.isEmpty())
        return;
    s.currentPeer = {};
    endCall();
    // Played last, as endCall() goes through close(), which stops the sound.
    VymSound::playTalkStop();
}

// Ends what is on the screen without telling the peer. Setting callHandled keeps a later
// onCancel() for this ring silent.
void VideoCaller::endCall()
{
    state().callHandled = true;
    close();
    presenter()->dismissRingCard(true);
}

// Resets the screens and flags but not VymCall, which ends itself. It may run twice in one ending,
// as clearing again changes nothing.
void VideoCaller::close()
{
    State &s = state();
    VymSound::stop();
    presenter()->keepAwake(false);
    s.currentPeer = {};
    presenter()->closeMiniWindow();
    s.isCalling = false;
    s.callToken.reset();
    s.isAsking = false;
    s.askingUserId.clear();
    s.ringDevice.clear();
    notify();
}

// Also brings a call back from the mini window. When VymCall is idle the mini window just closes.
void VideoCaller::openBigWindow()
{
    presenter()->closeMiniWindow();
    if (VymCall::getInstance()->callStatus() != CallStatus::idle)
        presenter()->openCallPage();
}

void VideoCaller::moveToHistory()
{
    presenter()->openMiniWindow(state().floatingLeft, state().floatingTop);
}

void VideoCaller::setFloatingPosition(double left, double top)
{
    state().floatingLeft = left;
    state().floatingTop = top;
}

QString VideoCaller::createCallToken()
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state().callToken = token;
    return token;
}

// No token, or an empty one, matches nothing, so a signal with an empty text is not taken for this
// device's own.
bool VideoCaller::isMyToken(const QString &text)
{
    const auto &token = state().callToken;
    return token.has_value() && !token->isEmpty() && *token == text;
}

bool VideoCaller::isMyChat(const QString &userId)
{
    const CallPeer &peer = state().currentPeer;
    return !peer.isEmpty() && peer.userId == userId;
}

// A newer ask replaces the older one: if a second ask comes before the first one's time is up, the
// first timer finds another token and leaves the second ask open.
void VideoCaller::startAsking(const QString &token, const QString &callerId)
{
    State &s = state();
    s.callToken = token;
    s.isAsking = true;
    s.askingUserId = callerId;
    notify();
    // Clears only its own ask: a ring shown meanwhile, or a call placed since, keeps its token.
    QTimer::singleShot(VymCall::timings().askMs, instance(), [token] {
        State &st = state();
        if (!st.callToken || *st.callToken != token)
            return;
        st.callToken.reset();
        st.isAsking = false;
        st.askingUserId.clear();
        notify();
    });
}

// The empty test keeps a signal without a user from matching an ask that has no caller.
bool VideoCaller::isAskingUser(const QString &userId)
{
    const State &s = state();
    return s.isAsking && !userId.isEmpty() && s.askingUserId == userId;
}

void VideoCaller::resetForTest()
{
    State &s = state();
    s.isCalling = false;
    s.isAsking = false;
    s.callToken.reset();
    s.currentPeer = {};
    s.callHandled = false;
    s.floatingLeft = 0;
    s.floatingTop = 150;
    s.askingUserId.clear();
    s.ringDevice.clear();
    s.ringIsVideo = false;
    // Raised, not zeroed, so that a showCalling() still waiting for the first frame sees another
    // generation and stops.
    ++s.ringGeneration;
    s.cardRefuse = nullptr;
    s.cardAccept = nullptr;
    notify();
}
