// One window with one label, started the way kavrel starts, with the same options
// for the benchmark: --report-first-frame and --quit-after-first-frame.
#include <QCommandLineParser>
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

// Loads one QML window and acts on its first swapped frame: it can print the time, then quit.
// Without the quit option the event loop runs on until the application is closed.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption quitAfterFrame(QStringLiteral("quit-after-first-frame"),
                                      QStringLiteral("Exit at the first frame."));
    QCommandLineOption reportFrame(QStringLiteral("report-first-frame"),
                                   QStringLiteral("Print the first frame's time."));
    parser.addOption(quitAfterFrame);
    parser.addOption(reportFrame);
    parser.process(app);
    const bool quit = parser.isSet(quitAfterFrame);
    const bool report = parser.isSet(reportFrame);

    // Qt Quick Controls needs its style chosen before any QML that imports it loads.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/KavrelBench/MinimalWindow/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    // With app as context, the lambda runs on the main thread even if the render thread emits the
    // signal.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [quit, report] {
            if (report) {
                // Millisecond resolution scaled to microseconds: 1700000000123 ms prints as
                // 1700000000123000.
                std::printf("first-frame-epoch-us: %lld\n",
                            static_cast<long long>(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch()) * 1000);
                // Piped stdout is block-buffered, so a reader would otherwise wait until exit.
                std::fflush(stdout);
            }
            if (quit)
                QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        },
        Qt::SingleShotConnection);
    return app.exec();
}
