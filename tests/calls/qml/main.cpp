#include "CallTestSupport.h"

#include "core/Global.h"
#include "core/ScenePictures.h"
#include "core/Startup.h"
#include "calls/VideoCaller.h"
#include "calls/VymCall.h"
#include "messaging/db/Records.h"

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <QCoroTask>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_CallsPlugin)

namespace {

// The scripted engine with a camera: the video views get its sinks, and the camera
// switch flips between the front and the back.
class ViewMedia : public FakeCallMedia
{
public:
    bool video = false;
    bool front = true;
    QPointer<QObject> sinks[2];

    QCoro::Task<bool> openLocalStream(Capture capture) override
    {
        video = capture.video;
        return FakeCallMedia::openLocalStream(capture);
    }
    bool hasVideoTrack() const override { return open && video; }
    QCoro::Task<bool> switchCamera() override
    {
        front = !front;
        co_return front;
    }
    void setVideoSink(VideoView view, QObject *sink) override { sinks[view] = sink; }
};

// A QML warning or error from the views fails the run.
int g_viewWarnings = 0;
QtMessageHandler g_previousHandler = nullptr;

void watchViewWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool fromQml = (context.file && QByteArray(context.file).endsWith(".qml")) || message.contains(QLatin1String(".qml:"));
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml)
        ++g_viewWarnings;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

// Rings an incoming call through the application's presenter, so the card is the one
// a user sees; the tests read the coordinator's flags.
class RingProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCalling READ isCalling NOTIFY changed)

public:
    RingProbe() { connect(VideoCaller::instance(), &VideoCaller::flagsChanged, this, &RingProbe::changed); }
    bool isCalling() const { return VideoCaller::isCalling(); }
    // Until the window's first frame a ring waits for it; after it, the card comes at once.
    Q_INVOKABLE bool watchFirstFrame(QQuickItem *inWindow)
    {
        if (inWindow && !Startup::firstFrameDrawn()) {
            Startup::watchWindow(inWindow->window());
            inWindow->update();
        }
        return Startup::firstFrameDrawn();
    }
    Q_INVOKABLE void ring(const QVariantMap &peer, bool isVideo, QQuickItem *inWindow)
    {
        watchFirstFrame(inWindow);
        VideoCaller::resetForTest();
        Global::instance()->setForeground(true);
        auto task = VideoCaller::showCalling(isVideo, CallPeer::of(Conversation::named(peer)));
        Q_UNUSED(task);
    }

signals:
    void changed();
};

// Puts the engine into the states the call views show, with the scripted media engine
// and a presenter that only counts: the views under test are the test's own.
class CallProbe : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void start(const QVariantMap &peer, bool isSender, bool isVideo)
    {
        reset();
        VideoCaller::setPresenter(&m_presenter);
        auto media = std::make_unique<ViewMedia>();
        m_media = media.get();
        VymCall::getInstance()->setMedia(std::move(media));
        VymCall::getInstance()->start(isSender, true, CallPeer::of(Conversation::named(peer)), isVideo);
    }
    // The connection fails as it begins.
    Q_INVOKABLE void failConnecting()
    {
        m_media->failCreateConnection = true;
        beginConnecting();
    }
    Q_INVOKABLE void remoteStream() { emit m_media->remoteStreamAdded(); }
    // Both links up: the call is connected.
    Q_INVOKABLE void connectCall()
    {
        beginConnecting();
        m_media->connectLink(CallMedia::Sending);
        m_media->connectLink(CallMedia::Receiving);
    }
    Q_INVOKABLE void reset()
    {
        VymCall::resetForTest();
        VideoCaller::resetForTest();
        // The application's presenter again, for the tests of the real ring card.
        VideoCaller::setPresenter(nullptr);
        m_presenter = FakePresenter();
        m_media = nullptr;
    }
    // The sink the engine draws the peer's (or the user's own) picture into.
    Q_INVOKABLE QObject *sink(bool peer) const
    {
        return m_media ? m_media->sinks[peer ? CallMedia::RemoteVideo : CallMedia::LocalVideo].data() : nullptr;
    }
    Q_INVOKABLE int pagesOpened() const { return m_presenter.pagesOpened; }
    Q_INVOKABLE int miniOpened() const { return m_presenter.miniOpened; }

private:
    void beginConnecting()
    {
        VymCall *engine = VymCall::getInstance();
        if (engine->isSender()) {
            auto task = engine->onAnswer(true, QString());
            Q_UNUSED(task);
        } else {
            const SessionDescription offer{FakeCallMedia::sdp(), QStringLiteral("offer")};
            auto task = engine->onOffer(offer, QString());
            Q_UNUSED(task);
        }
    }

    FakePresenter m_presenter;
    ViewMedia *m_media = nullptr;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QStandardPaths::setTestModeEnabled(true); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(KAVREL_QML_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("ringProbe"), &m_probe);
        engine->rootContext()->setContextProperty(QStringLiteral("callProbe"), &m_calls);
        // Where the views' pictures go when a run is asked for them (empty: none).
        engine->rootContext()->setContextProperty(QStringLiteral("shotDir"), qEnvironmentVariable("KAVREL_CALL_SHOTS"));
    }
    void cleanupTestCase()
    {
        m_calls.reset();
        VideoCaller::setPresenter(nullptr);
    }

private:
    RingProbe m_probe;
    CallProbe m_calls;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    g_previousHandler = qInstallMessageHandler(watchViewWarnings);
    Setup setup;
    const int failed = quick_test_main_with_setup(argc, argv, "calls", QUICK_TEST_SOURCE_DIR, &setup);
    ScenePictures::release();
    if (g_viewWarnings > 0) {
        std::fprintf(stderr, "FAIL: the views printed %d QML warning(s)\n", g_viewWarnings);
        return failed ? failed : 1;
    }
    return failed;
}

#include "main.moc"
