// Calls still running as the application ends. The application is a child process whose
// requests this test's server holds unanswered; then the child's application object goes.
// Each waiting caller ends as a call that got no reply, a cut-short download leaves no
// file, and the requests themselves are ended by the network thread as the client goes
// (in a sanitizer build, a request left behind fails the child's exit as a leak).

#include "RestTestServer.h"
#include "TestTimes.h"

#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>

using namespace rest_test;

namespace {

constexpr int kCalls = 5;

int g_ended = 0;
int g_noReply = 0;

QCoro::Task<> awaitCall(QCoro::Task<QVariantMap> call)
{
    try {
        co_await std::move(call);
    } catch (const RequestError &e) {
        if (e.kind() == RequestError::NoReply)
            ++g_noReply;
    }
    ++g_ended;
}

int childMain(int argc, char **argv)
{
    const QString target = qEnvironmentVariable("KAVREL_EXIT_DOWNLOAD");
    {
        QCoreApplication app(argc, argv);
        prepareClient();
        Config::reload();
        MyHttpOverrides::install();
        const QString origin = Config::serviceUrl();
        awaitCall(Request::get(QStringLiteral("/held/get")));
        awaitCall(Request::get(QStringLiteral("/held/quiet"), {}, false));
        awaitCall(Request::post(QStringLiteral("/held/post"), {{QStringLiteral("a"), 1}}));
        awaitCall(Request::put(QStringLiteral("/held/put")));
        awaitCall(Request::download(origin + QStringLiteral("/held/file"), target));
        // Ends when the parent holds every request.
        QSocketNotifier go(0, QSocketNotifier::Read);
        QEventLoop loop;
        QObject::connect(&go, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::printf("ended %d no-reply %d file %s\n", g_ended, g_noReply, QFile::exists(target) ? "yes" : "no");
    return 0;
}

} // namespace

class TestCallsAtExit : public QObject
{
    Q_OBJECT

private slots:
    void runningCallsEndWithTheApplication()
    {
        Server server;
        server.handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KAVREL_EXIT_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("KAVREL_EXIT_DOWNLOAD"), home.filePath(QStringLiteral("file.bin")));
        env.insert(QStringLiteral("KAVREL_SERVICE_URL"), server.origin());
        env.insert(QStringLiteral("KAVREL_CA_FILE"), dataDir() + QStringLiteral("/tls/ca.pem"));
        env.insert(QStringLiteral("KAVREL_PUBLIC_KEY"), dataDir() + QStringLiteral("/crypto/public_spki.pem"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(testtime::ms(10000)));

        QTRY_COMPARE_WITH_TIMEOUT(server.held.size(), std::size_t(kCalls), testtime::ms(20000));
        child.write("go\n");
        QVERIFY(child.waitForFinished(testtime::ms(30000)));
        const QByteArray err = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, err.constData());
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("ended 5 no-reply 5 file no"));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("KAVREL_EXIT_CHILD"))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestCallsAtExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_callsatexit.moc"
