// The kavrel-service program: its arguments, its endpoint file and a clean stop.
#include "ServiceFixture.h"
#include "TestTimes.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the service executable as a child process and judges it only from outside: exit status,
// output, the endpoint file and one HTTPS reply. The cases share no state, as each has its own
// process and temporary data folder.
class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badArguments_data();
    void badArguments();
    void runsAndCleansUp();
};

// Each row gives the arguments and a text that stderr must contain. "@DIR@" stands for the data
// folder, which does not exist until the row runs.
void TestCli::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("no data folder") << QStringList() << "--data";
    QTest::newRow("unknown flag") << QStringList{"--data", "@DIR@", "--teleport"} << "teleport";
    QTest::newRow("listen without port") << QStringList{"--data", "@DIR@", "--listen", "127.0.0.1"} << "--listen";
    // A host name is refused even though a port follows it.
    QTest::newRow("listen on a name") << QStringList{"--data", "@DIR@", "--listen", "example.org:80"} << "--listen";
    QTest::newRow("missing seed") << QStringList{"--data", "@DIR@", "--seed", "/nonexistent/seed.json"} << "seed";
}

void TestCli::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, stderrHas);
    QTemporaryDir dir;
    args.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
    QProcess p;
    p.start(QStringLiteral(KAVREL_SERVICE_EXE), args);
    QVERIFY(p.waitForFinished(testtime::ms(30000)));
    QVERIFY(p.exitCode() != 0);
    QVERIFY2(p.readAllStandardError().contains(stderrHas.toUtf8()), qPrintable(stderrHas));
    // A refused start must leave no endpoint file, because its appearance is what a waiting caller
    // takes as the sign that the service is up.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("endpoint.json"))));
}

void TestCli::runsAndCleansUp()
{
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(KAVREL_SERVICE_EXE),
            {QStringLiteral("--data"), dir.path(), QStringLiteral("--seed"), ServiceFixture::demoSeedPath(),
             QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    const QString endpointPath = dir.filePath(QStringLiteral("endpoint.json"));
    // Also stops waiting when the process has exited, so a failed start shows at the open below
    // instead of after the full timeout.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(endpointPath) || p.state() == QProcess::NotRunning; }, testtime::ms(30000)));
    QFile endpointFile(endpointPath);
    QVERIFY(endpointFile.open(QIODevice::ReadOnly));
    const QJsonObject endpoint = QJsonDocument::fromJson(endpointFile.readAll()).object();
    const QUrl base(endpoint.value(QStringLiteral("base_url")).toString());
    QCOMPARE(base.host(), QStringLiteral("127.0.0.1"));
    // Port 0 was asked for, which lets the system choose a free one; the file has to name the port
    // really in use.
    QVERIFY(base.port() > 0);

    // The CA it names is the one the server certificate chains to.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(endpoint.value(QStringLiteral("ca_file")).toString()));
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(base.toString() + QStringLiteral("/api/v1/user/nothing")));
    request.setSslConfiguration(ssl);
    QNetworkReply *reply = nam.get(request);
    QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, testtime::ms(10000)));
    // A 404 is enough here: it can only arrive after the TLS handshake has succeeded with the
    // added CA.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    delete reply;

    // The demo accounts are listed, their passwords are not.
    QVERIFY(QTest::qWaitFor([&] { return p.bytesAvailable() > 0; }, testtime::ms(10000)));
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY(out.contains("alice"));
    QVERIFY(!out.contains("demo1234"));

    p.terminate();
    QVERIFY(p.waitForFinished(testtime::ms(30000)));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // Checked while the temporary folder still exists, so the file is gone because the service
    // removed it.
    QVERIFY(!QFile::exists(endpointPath));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
