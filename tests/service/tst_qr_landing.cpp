// The landing page behind the client's own QR codes: the user or group named, every
// name escaped, and nothing else answered under "/qr/".
#include "ServiceFixture.h"

#include <QJsonDocument>
#include <QTest>

// Starts a local service from a small seed file and checks the HTML it returns under "/qr/". Qt
// Test calls initTestCase() first, so the later slots can rely on the service in f already running
// with users 1 and 7 and group 1001. The table in pages_data() feeds pages(), which fetches one
// path per row and compares status, headers and body. onlyGetAndHead() then covers the request
// methods on one page that exists.
class TestQrLanding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pages_data();
    void pages();
    void onlyGetAndHead();

private:
    ServiceFixture f;
    // Holds the seed file the service is started from; the folder is deleted along with this
    // object.
    QTemporaryDir seedDir;
};

void TestQrLanding::initTestCase()
{
    // Names a page must never take as markup.
    const QJsonObject seed{
        {QStringLiteral("users"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("1")},
                                {QStringLiteral("username"), QStringLiteral("alice")},
                                {QStringLiteral("password"), QStringLiteral("demo1234")},
                                {QStringLiteral("name"), QStringLiteral("Alice Chen")},
                                {QStringLiteral("phone"), QStringLiteral("13800000001")}},
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("7")},
                                {QStringLiteral("username"), QStringLiteral("mallory")},
                                {QStringLiteral("password"), QStringLiteral("demo1234")},
                                {QStringLiteral("name"), QStringLiteral("<script>alert(1)</script> & \"Co\"")},
                                {QStringLiteral("phone"), QStringLiteral("13800000007")}}}},
        {QStringLiteral("groups"),
         QJsonArray{QJsonObject{{QStringLiteral("group_id"), QStringLiteral("1001")},
                                {QStringLiteral("title"), QStringLiteral("<b>Team</b> 团队")},
                                {QStringLiteral("owner"), QStringLiteral("1")},
                                {QStringLiteral("members"), QJsonArray{QStringLiteral("1"), QStringLiteral("7")}}}}}};
    const QString seedFile = seedDir.filePath(QStringLiteral("seed.json"));
    QFile out(seedFile);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(seed).toJson());
    // Closing flushes the buffered JSON to disk. Without it the service could read an empty or
    // cut-off seed in start().
    out.close();
    LocalService::Options options;
    options.seedFile = seedFile;
    QVERIFY2(f.start(options), qPrintable(f.service.errorString()));
}

void TestQrLanding::pages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contains");
    // Text that must not occur in the body; an empty value means the row has no such check.
    QTest::addColumn<QString>("absent");

    QTest::newRow("user") << "/qr/u/1" << 200 << "<h1>Alice Chen</h1>"
                          << "";
    // The seeded name holds angle brackets, an ampersand and double quotes, so this one heading
    // shows each of them turned into its entity.
    QTest::newRow("user name escaped") << "/qr/u/7" << 200
                                       << "<h1>&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Co&quot;</h1>"
                                       << "<script>";
    QTest::newRow("group escaped, Chinese kept") << "/qr/g/1001" << 200 << "<h1>&lt;b&gt;Team&lt;/b&gt; 团队</h1>"
                                                 << "<b>";
    QTest::newRow("unknown user") << "/qr/u/99" << 404 << "Not found"
                                  << "";
    QTest::newRow("unknown kind") << "/qr/x/1" << 404 << "Not found"
                                  << "";
    // A route that matched only the start of the path would serve user 1 here, which is why the
    // name Alice must be absent.
    QTest::newRow("extra segment") << "/qr/u/1/more" << 404 << "Not found"
                                   << "Alice";
    QTest::newRow("empty id") << "/qr/u/" << 404 << "Not found"
                              << "";
    // The id decodes to an img tag, so an error page that echoed it unescaped would contain
    // "<img".
    QTest::newRow("markup in the id") << "/qr/u/%3Cimg%3E" << 404 << "Not found"
                                      << "<img";
}

void TestQrLanding::pages()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, contains);
    QFETCH(QString, absent);

    ServiceClient client(f);
    const ServiceReply r = client.plain("GET", QUrl(f.service.baseUrl() + path));
    QCOMPARE(r.status, status);
    QVERIFY(r.header("Content-Type").startsWith("text/html; charset=utf-8"));
    QCOMPARE(r.header("X-Content-Type-Options"), QByteArray("nosniff"));
    const QString body = QString::fromUtf8(r.body);
    QVERIFY2(body.contains(contains), qPrintable(body));
    // QString::contains() is true for an empty string, so without this guard the rows that leave
    // the column empty would fail.
    if (!absent.isEmpty())
        QVERIFY2(!body.contains(absent), qPrintable(body));
}

void TestQrLanding::onlyGetAndHead()
{
    ServiceClient client(f);
    const QUrl page(f.service.baseUrl() + QStringLiteral("/qr/u/1"));
    const ServiceReply head = client.plain("HEAD", page);
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    // HEAD has to announce a length although it sends no body; toInt() gives 0 for a missing
    // header, which fails here as well.
    QVERIFY(head.header("Content-Length").toInt() > 0);
    QCOMPARE(client.plain("POST", page).status, 405);
}

QTEST_GUILESS_MAIN(TestQrLanding)
#include "tst_qr_landing.moc"
