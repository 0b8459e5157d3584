#include "core/AppRouter.h"
#include "account/Account.h"
#include "core/Appearance.h"
#include "app/AppWiring.h"
#include "app/DemoDrive_p.h"
#include "core/KavrelVersion.h"
#include "shell/ShellSetup.h"
#include "core/AppWindowListener.h"
#include "core/Config.h"
#include "core/Request.h"
#include "core/SingleInstance.h"
#include "core/StartupHeap.h"
#include "core/Startup.h"
#include "core/Log.h"
#include "core/QuitSignals.h"
#include "core/ScenePictures.h"
#include "core/UI.h"
#include "calls/EngineCallMedia.h"
#include "calls/VymCall.h"
#include "core/VymSound.h"
#include "account/web/WebViewSupport.h"
#include "core/WindowControl.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QCoroQml>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_CallsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ContactsPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ConversationsPlugin)

namespace {

struct Options
{
    bool quitAfterFirstFrame = false;
    bool reportFirstFrame = false;
    DemoDriveOptions drive;
};

// Global.init, then the root view. The window stays hidden until the window
// controller has applied the size the first page asked for.
QCoro::Task<void> showRootView(QQmlApplicationEngine *engine, QtWindowControl *windowControl, Options options)
{
    co_await Startup::initBeforeSession();
    AppRouter::pushInitialRoute();

    // The shell's views import the core module by name.
    engine->addImportPath(QStringLiteral("qrc:/"));
    // The web view's engine side is a plugin beside the program (in qml/ once installed,
    // ../qml in the build tree), loaded with the first web page.
    const QString home = QCoreApplication::applicationDirPath();
    engine->addImportPath(home + QStringLiteral("/../qml"));
    engine->addImportPath(home + QStringLiteral("/qml"));
    engine->load(QUrl(QStringLiteral("qrc:/Kavrel/Core/ImApp.qml")));
    auto *window = engine->rootObjects().isEmpty() ? nullptr
                                                   : qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    if (!window) {
        QCoreApplication::exit(1);
        co_return;
    }
    ShellSetup::install(window);
    Startup::watchWindow(window);
    // The window draws with a context shared with this one, made meanwhile.
    WebEngineSetup::installSharedContext();
    // The home frame compiles on the loader thread while the login request is out, so
    // the switch to it after the reply only has to build it. Kept for the process: a
    // later sign-in takes the same types.
    QObject::connect(AccountQml::instance(), &AccountQml::loginRunningChanged, engine, [engine] {
        static bool warmed = false;
        if (warmed || !Account::loginRunning())
            return;
        warmed = true;
        new QQmlComponent(engine, AppRouter::pageSource(QStringLiteral("TabPage")), QQmlComponent::Asynchronous,
                          engine);
    });
    QObject::connect(
        Startup::instance(), &Startup::firstFrame, qApp,
        [options, window] {
            if (options.reportFirstFrame) {
                std::printf("first-frame-epoch-us: %lld\n",
                            static_cast<long long>(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch()) * 1000);
                std::fflush(stdout);
            }
            StartupHeap::release();
            if (options.quitAfterFirstFrame)
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
            // Work that can wait for the first frame: the TLS settings (the system's CA
            // list), before anything can make an HTTP or WebSocket client, then the
            // session step of start-up (the user-info request).
            QTimer::singleShot(0, qApp, [window, drive = options.drive] {
                // Decoding and sending every icon size costs the first frame some 25 ms.
                QApplication::setWindowIcon(Appearance::windowIcon());
                MyHttpOverrides::install();
                // A timed sign-in is submitted once start-up has settled, as a user's would
                // be: it measures the sign-in, not the start-up request beside it.
                QCoro::connect(Startup::initSession(), qApp, [window, drive] {
                    if (drive.reportSignIn)
                        DemoDrive::start(window, drive);
                });
                if (!drive.reportSignIn)
                    DemoDrive::start(window, drive);
            });
        },
        Qt::SingleShotConnection);
    windowControl->attach(window);
}

// The options the app knows. --help and --version are answered before the toolkit
// starts, so they work without a display.
struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption quitAfterFrame{QStringLiteral("quit-after-first-frame"),
                                      QStringLiteral("Exit once the first frame is drawn (smoke test).")};
    QCommandLineOption reportFrame{QStringLiteral("report-first-frame"),
                                   QStringLiteral("Print the time of the first drawn frame (benchmark).")};
    // For the end-to-end check and screenshots; the password is read from the
    // environment, never from the command line.
    QCommandLineOption signInAs{QStringLiteral("sign-in-as"),
                                QStringLiteral("Sign in as this account once the login page shows; the password is "
                                               "taken from %1.")
                                    .arg(QLatin1String(DemoDrive::passwordVariable)),
                                QStringLiteral("account")};
    QCommandLineOption quitWhenOnline{QStringLiteral("quit-when-online"),
                                      QStringLiteral("Exit once the home frame shows with the channel online.")};
    QCommandLineOption reportSignIn{QStringLiteral("report-sign-in"),
                                    QStringLiteral("With --sign-in-as: print the time from the submit to the first "
                                                   "frame of the home frame online (benchmark).")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Save the home frame as PNG once it is online."),
                                  QStringLiteral("file")};
    // Calls without devices: a test tone and a test picture, nothing played.
    QCommandLineOption fakeCallMedia{QStringLiteral("fake-call-media"),
                                     QStringLiteral("Place and take calls with test sources in place of the "
                                                    "microphone and camera.")};
    QCommandLineOption callUser{QStringLiteral("call"),
                                QStringLiteral("Place a voice call to this user id once online."),
                                QStringLiteral("user id")};
    // The two-process call tests drive the client through its standard input.
    QCommandLineOption testControl{QStringLiteral("test-control"),
                                   QStringLiteral("Tests: take call commands from standard input and print the "
                                                  "call's events (quits when the input ends).")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("Kavrel, a desktop instant-messaging client."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({quitAfterFrame, reportFrame, signInAs, quitWhenOnline, reportSignIn, screenshot, fakeCallMedia,
                           callUser, testControl});
    }
};

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kavrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVREL_VERSION));
}

// --help and --version: answered, and the process ends, with no display opened.
// Anything else waits for the toolkit, which takes its own options (-platform ...)
// out of the arguments first.
void answerWithoutDisplay(int argc, char *argv[])
{
    static const QSet<QByteArray> asks{"-h", "--help", "-?", "--help-all", "-v", "--version"};
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i)
        asked = asks.contains(QByteArray(argv[i]));
    if (!asked)
        return;
    QCoreApplication console(argc, argv);
    setIdentity();
    CommandLine line;
    // process() prints and exits for --help, --version and unknown options.
    line.parser.process(console);
}

} // namespace

int main(int argc, char *argv[])
{
    // First, before any thread exists.
    StartupHeap::reserve();
    answerWithoutDisplay(argc, argv);

    // Debug lines (heartbeats, counters) only when QT_LOGGING_RULES asks for them.
    Log::setDefaults();

    // 1. The toolkit. QApplication, because the tray icon and its menu are widgets.
    WebEngineSetup::beforeApplication();
    QApplication app(argc, argv);
    WebEngineSetup::startSharedContext();
    setIdentity();
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("kavrel"));
    Appearance::installFonts();

    CommandLine line;
    line.parser.process(app);
    const QCommandLineParser &parser = line.parser;
    Options options{parser.isSet(line.quitAfterFrame),
                    parser.isSet(line.reportFrame),
                    {parser.value(line.signInAs), parser.isSet(line.quitWhenOnline), parser.value(line.screenshot),
                     parser.value(line.callUser), parser.isSet(line.reportSignIn), parser.isSet(line.testControl)}};

    // One client per profile: a second start raises the running window and ends,
    // before it opens anything of the profile.
    SingleInstance profile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!profile.claim()) {
        const bool raised = profile.askPrimaryToShow();
        std::fprintf(stderr, "%s\n",
                     raised ? "Kavrel is already running on this profile; its window was brought to the front."
                            : "Kavrel is already running on this profile, but it did not answer.");
        WebEngineSetup::releaseSharedContext();
        return raised ? 0 : 1;
    }
    QObject::connect(&profile, &SingleInstance::showRequested, &app, [] {
        qCInfo(lcApp).noquote() << QStringLiteral("started again on this profile: the window comes to the front");
        AppWindowListener::getInstance()->showWindow();
    });

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QCoro::Qml::registerTypes();

    // 2. The HTTPS settings are installed right after the first frame (see above);
    //    no client exists before then.
    // 5. The window controller: frameless, close intercepted, presets queued.
    auto *windowControl = new QtWindowControl;
    AppWindowListener::getInstance()->init(windowControl);
    // A logout, `kill` or Ctrl+C ends the client as its "Exit App" does.
    QuitSignals::install([] { AppWindowListener::getInstance()->quitApp(); });
    // 6. The lifecycle listener.
    AppLifecycle::instance()->install();
    // 7. Sounds (the media backend loads at the first sound).
    VymSound::initialize();
    // 9. Routes and tabs, then the pages and hooks of the layers above core: the
    //    engine's and the session's start-up steps, the shell's frame, the sign-in
    //    pages, and the request layer's feedback that ends a refused session.
    AppRouter::setUp();
    AppWiring::install();
    // The media library's engine; it loads at the first call. --fake-call-media and the
    // "test" setting give it test sources in place of devices.
    VymCall::getInstance()->setMedia(
        std::make_unique<EngineCallMedia>(EngineCallMedia::fromSettings(parser.isSet(line.fakeCallMedia))));
    VymCall::Timings timings = VymCall::timings();
    timings.ringMs = Config::callRingSeconds() * 1000;
    VymCall::setTimings(timings);

    int code = 1;
    {
        // 10 and 11: Global.init, then the root view.
        QQmlApplicationEngine engine;
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        auto boot = showRootView(&engine, windowControl, options);
        if (!boot.isReady() || !engine.rootObjects().isEmpty())
            code = app.exec();
        QuitSignals::uninstall();
        RequestFeedback::set(nullptr);
    }
    // The windows went with the engine; their pictures go while the toolkit still runs.
    ScenePictures::release();
    WebEngineSetup::releaseSharedContext();
    return code;
}
