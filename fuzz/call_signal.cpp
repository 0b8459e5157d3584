// A call signal as a peer's frame brings it (a chat item of type "call" whose "data" is
// the signal's JSON) into the dispatcher, with the call engine in one of the states a
// signal meets: idle, a call placed to the peer, a call taken from the peer, an ask
// window open. The media engine is scripted; what reaches it passed the checks, and a
// signal that names a group changes nothing.
//   byte 0: bits 0-1 the state, bit 2 a video call, bit 3 the peer's device known;
//   the rest: the item as JSON (an object "data" is sent as its text, as peers do).
#include "FuzzSupport.h"

#include "CallTestSupport.h"
#include "calls/CallSignals.h"
#include "calls/VideoCaller.h"
#include "calls/VymCall.h"
#include "core/Log.h"
#include "core/SharedRules.h"
#include "core/VymSound.h"

#include <QGuiApplication>
#include <QJsonObject>

namespace {

class SilentPlayer : public SoundPlayer
{
public:
    void release() override {}
    void setLoop(bool) override {}
    void setVolume(double) override {}
    void setSource(const QUrl &) override {}
    void play() override {}
    void stop() override {}
};

const QString kPeer = QStringLiteral("2");
const QString kPeerDevice = QStringLiteral("dev-2");

FakeCallMedia *freshEngine()
{
    VymCall::resetForTest();
    VideoCaller::resetForTest();
    VymCall::Timings t;
    // Every timer of a call short, so those left running end within a few inputs.
    t.ringMs = t.askMs = t.cardMs = t.connectMs = t.failReportMs = t.tickMs = t.iceGraceMs = 1;
    VymCall::setTimings(t);
    auto media = std::make_unique<FakeCallMedia>();
    FakeCallMedia *m = media.get();
    VymCall::getInstance()->setMedia(std::move(media));
    return m;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::application<QGuiApplication>();
    static FakePresenter presenter;
    VideoCaller::setPresenter(&presenter);
    VymSound::initialize(std::make_unique<SilentPlayer>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data + 1, size - 1));
    if (!doc.isObject())
        return 0;
    QVariantMap item = doc.object().toVariantMap();
    if (item.value(QStringLiteral("data")).typeId() == QMetaType::QVariantMap)
        item.insert(QStringLiteral("data"),
                    QString::fromUtf8(QJsonDocument(doc.object().value(QStringLiteral("data")).toObject())
                                          .toJson(QJsonDocument::Compact)));

    FakeCallMedia *media = freshEngine();
    VymCall *engine = VymCall::getInstance();
    CallPeer peer;
    peer.userId = kPeer;
    peer.name = QStringLiteral("bob");
    const bool video = data[0] & 4;
    switch (data[0] & 3) {
    case 1: // placed to the peer, ringing
        VideoCaller::show(peer, true, video);
        if (data[0] & 8)
            core::logged(engine->onAnswer(true, kPeerDevice),
                         lcCalls(), "reply");
        break;
    case 2: // taken from the peer
        VideoCaller::show(peer, false, video);
        break;
    case 3: // asking whether the ring may show
        VideoCaller::startAsking(QStringLiteral("tok-1"), kPeer);
        break;
    default:
        break;
    }
    settle();

    const CallStatus status = engine->callStatus();
    const bool calling = VideoCaller::isCalling();
    const bool asking = VideoCaller::isAsking();
    const qsizetype descriptions = media->remoteDescriptions.size();
    const qsizetype candidates = media->addedCandidates.size();
    CallSignals::callWakeup(item);
    settle();

    if (!core::idText(item.value(QStringLiteral("group_id"))).isEmpty()
        && (engine->callStatus() != status || VideoCaller::isCalling() != calling || VideoCaller::isAsking() != asking
            || media->remoteDescriptions.size() != descriptions || media->addedCandidates.size() != candidates))
        abort();
    for (const SessionDescription &d : std::as_const(media->remoteDescriptions))
        if (!d.sdp.startsWith(QLatin1String("v=0")) || d.sdp.contains(QChar(0))
            || d.sdp.toUtf8().size() > CallInput::maxSdpBytes)
            abort();
    for (const IceCandidate &c : std::as_const(media->addedCandidates))
        if (!c.candidate.startsWith(QLatin1String("candidate:")) || c.candidate.contains(QLatin1Char('\n'))
            || c.sdpMLineIndex < 0 || c.sdpMLineIndex >= CallInput::maxMLines)
            abort();

    VymCall::resetForTest();
    VideoCaller::resetForTest();
    settle();
    return 0;
}
