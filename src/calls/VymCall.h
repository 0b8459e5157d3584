#pragma once

#include "calls/CallMedia.h"
#include "calls/CallTypes.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

// The one-to-one call engine: local media, the two one-way connections with the peer,
// the call status and connection state, the ring, connect and duration timers, and the
// record and reset that end every call. One per process.
class VymCall : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(CallEnums::CallStatus callStatus READ callStatus NOTIFY callStatusChanged)
    Q_PROPERTY(CallEnums::ConnectState connectState READ connectState NOTIFY connectStateChanged)
    // The same two as names ("connecting", "closed", ...), for the views.
    Q_PROPERTY(QString statusName READ statusName NOTIFY callStatusChanged)
    Q_PROPERTY(QString stateName READ stateName NOTIFY connectStateChanged)
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)
    // "mm:ss" of the seconds, minutes unbounded.
    Q_PROPERTY(QString durationText READ durationText NOTIFY secondsChanged)
    Q_PROPERTY(CallPeer peer READ peer NOTIFY fieldsChanged)
    Q_PROPERTY(bool isSender READ isSender NOTIFY fieldsChanged)
    Q_PROPERTY(bool isVideo READ isVideo NOTIFY fieldsChanged)
    Q_PROPERTY(bool speakerOn READ speakerOn NOTIFY fieldsChanged)
    Q_PROPERTY(bool micOn READ micOn NOTIFY fieldsChanged)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY fieldsChanged)
    Q_PROPERTY(bool frontCamera READ frontCamera NOTIFY fieldsChanged)
    Q_PROPERTY(bool localStreamReady READ localStreamReady NOTIFY fieldsChanged)
    Q_PROPERTY(bool remoteStreamReady READ remoteStreamReady NOTIFY fieldsChanged)
    Q_PROPERTY(bool bigViewIsPeer READ bigViewIsPeer WRITE setBigViewIsPeer NOTIFY fieldsChanged)

public:
    // The durations of the calls. Tests shrink them; the product keeps the defaults.
    struct Timings
    {
        int ringMs = 60000;      // the caller rings this long without an accepted reply
        int askMs = 10000;       // the callee's ask window
        int cardMs = 60000;      // the incoming-call card
        int connectMs = 30000;   // both links must be up this long after connecting began
        int failReportMs = 2000; // a failure is reported and ended this much later
        int tickMs = 1000;       // one second of call duration
        int iceGraceMs = 5000;   // a disconnected link may come back this long before the call drops
    };
    static void setTimings(Timings timings);
    static Timings timings();

    static VymCall *getInstance();
    static VymCall *create(QQmlEngine *, QJSEngine *);

    // The media engine; takes ownership. Without one, local media never opens.
    void setMedia(std::unique_ptr<CallMedia> media);
    CallMedia *media() const { return m_media.get(); }
    // The window size a video capture asks for (four times it); the coordinator sets it.
    void setWindowSizeSource(std::function<QSize()> source) { m_windowSize = std::move(source); }

    CallStatus callStatus() const { return m_callStatus; }
    ConnectState connectState() const { return m_connectState; }
    int seconds() const { return m_seconds; }
    QString statusName() const;
    QString stateName() const;
    QString durationText() const { return durationText(m_seconds); }
    static QString durationText(int seconds);
    CallPeer peer() const { return m_peer; }
    bool isSender() const { return m_isSender; }
    bool isVideo() const { return m_isVideo; }
    bool speakerOn() const { return m_speakerOn; }
    bool micOn() const { return m_micOn; }
    bool cameraOn() const { return m_cameraOn; }
    bool frontCamera() const { return m_frontCamera; }
    bool localStreamReady() const { return m_localStreamReady; }
    bool remoteStreamReady() const { return m_remoteStreamReady; }
    bool agreed() const { return m_agreed; }
    bool bigViewIsPeer() const { return m_bigViewIsPeer; }
    void setBigViewIsPeer(bool peerIsBig);
    QString clientMd5() const { return m_clientMd5; }

    // The call's peer device, once known (the caller learns it from the accepting reply,
    // the callee from the caller's "answer"): signals from any other device are not
    // taken. True for every device before that.
    bool acceptsDevice(const QString &clientMd5) const;

    // Starts a placed (`isSender`) or accepted call. `peerDevice` is the caller's device
    // on an accepted call.
    void start(bool isSender, bool speakerOn, CallPeer peer, bool isVideo, QString peerDevice = {});
    void agree();
    // A refusing reply to the peer, then ends the call as refused.
    QCoro::Task<> refuse();
    // Ends a call that never connected; `send` gives the record to the peer as well.
    QCoro::Task<> cancel(bool send = false, CancelType type = CancelType::cancel);
    // Ends a started call with a reason: "hang_up", "dropped", "busy"; anything else is
    // recorded as "cancel".
    QCoro::Task<> hangUp(QString type = QStringLiteral("hang_up"));
    // Another device of the user handled the call.
    QCoro::Task<> stop();
    QCoro::Task<> close();

    // The peer's signals, each with the device it came from: its reply to this side's
    // call, its invite ("offer") or answer, a candidate of its sending connection
    // (`fromPeerSending`) or of its receiving one, and its hang-up.
    QCoro::Task<> onAnswer(bool accept, QString clientMd5);
    QCoro::Task<> onOffer(SessionDescription description, QString clientMd5);
    QCoro::Task<> onCandidate(IceCandidate candidate, bool fromPeerSending, QString clientMd5);
    QCoro::Task<> onHangUp();

    // An "ask" with this call's token arrived.
    void setWaiting();

    Q_INVOKABLE void turnSpeaker(bool on);
    Q_INVOKABLE void turnMicrophone(bool on);
    Q_INVOKABLE void turnCamera(bool on);
    // The view that draws the user's own picture (peer false) or the peer's (peer true): a
    // VideoOutput's videoSink, or null when the view goes. Kept across media engines.
    Q_INVOKABLE void setVideoSink(bool peer, QObject *videoSink);
    // A view that goes: its sink is let go only while it is still the one drawn into, as
    // the view that takes over may have set its own first.
    Q_INVOKABLE void releaseVideoSink(bool peer, QObject *videoSink);
    QCoro::Task<bool> switchCamera();

    // One listener each; a later one replaces the earlier; close() empties both.
    void listenStateChange(std::function<void(ConnectState)> fn) { m_onStateChange = std::move(fn); }
    void listenTimeChange(std::function<void(int)> fn) { m_onTimeChange = std::move(fn); }

    // The page's buttons: "Cancel" before connection and "Hang up" after it, with the
    // signal each sends to the peer.
    Q_INVOKABLE void cancelFromPage();
    Q_INVOKABLE void hangUpFromPage();
    // The page's camera-switch button; frontCamera tells the answer.
    Q_INVOKABLE void switchCameraFromPage();

    // Tests: idle, no timers, the default media engine.
    static void resetForTest();

signals:
    void callStatusChanged();
    void connectStateChanged();
    void secondsChanged();
    void fieldsChanged();

private:
    explicit VymCall(QObject *parent = nullptr);

    QCoro::Task<> call();
    QCoro::Task<> accept();
    QCoro::Task<> connectLinks();
    QCoro::Task<> senderAnswer(SessionDescription invite, QString clientMd5);
    QCoro::Task<> localSetRemoteOffer(SessionDescription answer);
    QCoro::Task<bool> openLocalStream();
    void addCandidate(CallMedia::Link link, IceCandidate candidate);
    void addPendingCandidates(CallMedia::Link link);
    void onMediaCandidate(CallMedia::Link link, const IceCandidate &candidate);
    void onIceState(CallMedia::Link link, CallMedia::IceState state);
    void onRemoteStream();
    void successConnect();
    void enterFail();
    void setState(ConnectState state);
    void setCallStatus(CallStatus status);
    void setSeconds(int seconds);
    void stopTimers();
    bool current(quint64 generation) const { return generation == m_generation; }
    void toast(const QString &text);

    std::unique_ptr<CallMedia> m_media;
    std::function<QSize()> m_windowSize;
    QPointer<QObject> m_videoSinks[2]; // by CallMedia::VideoView

    CallStatus m_callStatus = CallStatus::idle;
    ConnectState m_connectState = ConnectState::ready;
    int m_seconds = 0;
    CallPeer m_peer;
    bool m_isSender = false;
    bool m_isVideo = false;
    bool m_agreed = false;
    bool m_localStreamReady = false;
    bool m_remoteStreamReady = false;
    bool m_sendingIceConnected = false;
    bool m_receivingIceConnected = false;
    bool m_bigViewIsPeer = true;
    bool m_speakerOn = false;
    bool m_cameraOn = false;
    bool m_frontCamera = true;
    bool m_micOn = true;
    QString m_clientMd5;
    bool m_deviceBound = false;
    bool m_connectStarted = false;
    bool m_replyTaken = false;
    // Every call, and every reset, is a new generation: work that resumes after an await
    // stops when the call it belongs to has ended.
    quint64 m_generation = 0;

    QTimer m_ringTimer;
    QTimer m_connectTimer;
    QTimer m_failTimer;
    QTimer m_durationTimer;
    QTimer m_graceTimers[2]; // by CallMedia::Link: a disconnected link's time to come back
    // The peer's candidates that came before their connection, for it once it exists.
    QList<IceCandidate> m_pendingCandidates[2];

    std::function<void(ConnectState)> m_onStateChange;
    std::function<void(int)> m_onTimeChange;
};
