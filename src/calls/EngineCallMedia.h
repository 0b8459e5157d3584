#pragma once

#include "calls/CallMedia.h"
#include "core/MediaBackend.h"

#include <QPointer>
#include <QStringList>

#include <memory>

// The call media of the media library (GStreamer's webrtcbin), behind CallMedia. The
// library loads at the first call, not at start-up; without it local media never
// opens. What the library reports comes back here on the UI thread.
class EngineCallMedia : public CallMedia
{
    Q_OBJECT

public:
    using Options = media::CallEngine::Options;
    // Test sources from the settings (or when `testSources`), ICE's local addresses.
    static Options fromSettings(bool testSources);

    explicit EngineCallMedia(Options options, QObject *parent = nullptr);
    ~EngineCallMedia() override;

    QCoro::Task<bool> openLocalStream(Capture capture) override;
    bool hasAudioTrack() const override { return m_engine && m_engine->hasAudio(); }
    bool hasVideoTrack() const override { return m_engine && m_engine->hasVideo(); }
    void createConnection(Link link, const IceConfig &config) override;
    bool hasConnection(Link link) const override { return m_engine && m_engine->hasLink(media::CallEngine::Link(link)); }
    void addLocalTracks(Link link) override;
    QCoro::Task<SessionDescription> createOffer(Link link, bool video) override;
    QCoro::Task<SessionDescription> createAnswer(Link link, bool video) override;
    QCoro::Task<void> setLocalDescription(Link link, SessionDescription description) override;
    QCoro::Task<void> setRemoteDescription(Link link, SessionDescription description) override;
    QCoro::Task<void> addIceCandidate(Link link, IceCandidate candidate) override;
    void setSpeakerphone(bool on) override;
    void setMicrophoneEnabled(bool on) override;
    void setCameraEnabled(bool on) override;
    QCoro::Task<bool> switchCamera() override;
    void setVideoSink(VideoView view, QObject *videoSink) override;
    void closeConnections() override;
    void closeLocalStream() override;
    void closeRemoteStream() override;

    // What reached this side's speaker and the peer's view; for tests and benchmarks.
    media::CallEngine::Received received() const;

private:
    media::CallEngine *engine();
    media::CallEngine &require();

    Options m_options;
    std::unique_ptr<media::CallEngine> m_engine;
    QPointer<QObject> m_sinks[2];
};
