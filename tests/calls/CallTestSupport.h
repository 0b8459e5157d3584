/*
 * Lets a test play both sides the call code talks to: the media engine below it and the user
 * interface above it. FakeCallMedia writes the main calls it receives into one ordered list, as a
 * name plus the link number, so a test can check how often a step ran and what came before it. Its
 * fail flags are read at the moment of the call and may be changed in the middle of a test.
 * FakePresenter counts what would open, and keeps the ring card together with its callbacks.
 */
#pragma once

// A scripted media engine and a presenter that records what a user would see, for the
// call tests. Neither waits on a clock: the test says when a link connects.

#include "calls/CallMedia.h"
#include "calls/VideoCaller.h"

#include <QList>
#include <QStringList>

class FakeCallMedia : public CallMedia
{
public:
    // What the test scripts.
    bool openSucceeds = true;
    // These three make the matching method throw CallMediaError after the call has been logged, so
    // a failed attempt still counts in calls.
    bool failCreateConnection = false;
    bool failRemoteDescription = false;
    bool failAddCandidate = false;

    // What the engine did.
    QStringList calls; // "open", "create:0", "offer:0", "remote:1", "candidate:1", "closeConnections", ...
    QList<SessionDescription> remoteDescriptions;
    QList<IceCandidate> addedCandidates;
    // Indexed by Link: 0 is the sending connection, 1 the receiving one.
    bool links[2] = {false, false};
    bool open = false;
    bool cameraOn = true;

    // The marker ends up in the "s=" line, so a description can be recognised by its text later
    // on, as the logging test does.
    static QString sdp(const QString &marker = QStringLiteral("fake"))
    {
        return QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=%1\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n")
            .arg(marker);
    }

    int count(const QString &call) const { return int(calls.count(call)); }

    void connectLink(Link link) { emit iceStateChanged(link, IceConnected); }
    void dropLink(Link link) { emit iceStateChanged(link, IceDisconnected); }
    // Stands for a candidate the engine itself found, which the call code has to pass on to the
    // peer.
    void findCandidate(Link link)
    {
        emit iceCandidate(link, IceCandidate{QStringLiteral("candidate:1 1 udp 2130706431 127.0.0.1 5000 typ host"),
                                             QStringLiteral("0"), 0});
    }

    QCoro::Task<bool> openLocalStream(Capture) override
    {
        calls << QStringLiteral("open");
        open = openSucceeds;
        co_return openSucceeds;
    }
    bool hasAudioTrack() const override { return open; }
    bool hasVideoTrack() const override { return false; }
    void createConnection(Link link, const IceConfig &) override
    {
        calls << QStringLiteral("create:%1").arg(link);
        if (failCreateConnection)
            throw CallMediaError("scripted failure");
        // Reached only without a scripted failure, so hasConnection stays false after a throw.
        links[link] = true;
    }
    bool hasConnection(Link link) const override { return links[link]; }
    void addLocalTracks(Link link) override { calls << QStringLiteral("tracks:%1").arg(link); }
    QCoro::Task<SessionDescription> createOffer(Link link, bool) override
    {
        calls << QStringLiteral("offer:%1").arg(link);
        co_return SessionDescription{sdp(QStringLiteral("local-offer")), QStringLiteral("offer")};
    }
    QCoro::Task<SessionDescription> createAnswer(Link link, bool) override
    {
        calls << QStringLiteral("answer:%1").arg(link);
        co_return SessionDescription{sdp(QStringLiteral("local-answer")), QStringLiteral("answer")};
    }
    QCoro::Task<void> setLocalDescription(Link link, SessionDescription) override
    {
        calls << QStringLiteral("local:%1").arg(link);
        co_return;
    }
    QCoro::Task<void> setRemoteDescription(Link link, SessionDescription d) override
    {
        calls << QStringLiteral("remote:%1").arg(link);
        // A description for a link without a connection fails too, which catches a wrong order of
        // steps.
        if (failRemoteDescription || !links[link])
            throw CallMediaError("scripted failure");
        remoteDescriptions << d;
        co_return;
    }
    QCoro::Task<void> addIceCandidate(Link link, IceCandidate c) override
    {
        calls << QStringLiteral("candidate:%1").arg(link);
        if (failAddCandidate)
            throw CallMediaError("scripted failure");
        addedCandidates << c;
        co_return;
    }
    void setSpeakerphone(bool) override {}
    void setMicrophoneEnabled(bool) override {}
    // Kept across local streams, as the media engine keeps it.
    void setCameraEnabled(bool on) override { cameraOn = on; }
    QCoro::Task<bool> switchCamera() override { co_return true; }
    void closeConnections() override
    {
        calls << QStringLiteral("closeConnections");
        links[0] = links[1] = false;
    }
    void closeLocalStream() override { open = false; }
    void closeRemoteStream() override {}
};

class FakePresenter : public CallPresenter
{
public:
    QStringList toasts;
    QStringList dialogs;
    int pagesOpened = 0;
    int miniOpened = 0;
    int miniClosed = 0;
    bool cardShown = false;
    RingCard card;
    int cardsShown = 0;
    bool frameDrawn = true;

    void toast(const QString &text) override { toasts << text; }
    void dialog(const QString &text) override { dialogs << text; }
    void showRingCard(RingCard c) override
    {
        // The previous card goes first, so its onDismiss runs before the card is overwritten.
        dismissRingCard(false);
        card = std::move(c);
        cardShown = true;
        ++cardsShown;
    }
    void dismissRingCard(bool) override
    {
        if (!cardShown)
            return;
        // Cleared before the callback: an onDismiss that dismisses again stops at the check above
        // instead of recursing.
        cardShown = false;
        if (card.onDismiss)
            card.onDismiss();
    }
    void openCallPage() override { ++pagesOpened; }
    void openMiniWindow(double, double) override { ++miniOpened; }
    void closeMiniWindow() override { ++miniClosed; }
    void showMainWindow() override {}
    bool firstFrameDrawn() const override { return frameDrawn; }
    QSize windowSize() const override { return {950, 680}; }
    void releaseFocus() override {}
    void keepAwake(bool) override {}
};
