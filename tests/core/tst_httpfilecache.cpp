// The HTTP file cache and the network helpers of Global against an in-process HTTPS
// server: caching by address, shared downloads, the image provider, the HEAD check
// and the update check.

#include "RestTestServer.h"

#include "core/HttpFileCache.h"
#include "core/Session.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace rest_test;

namespace {
// Encodes an 8 by 6 red image as PNG and returns the bytes. Tests serve one call's result and
// compare what lands on disk with another call's, so the encoding has to be the same each time.
// The imageProvider test relies on the 8 by 6 size.
QByteArray pngBytes()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Computes the expected base name apart from the cache: SHA-256 over the UTF-8 address, as 64
// lower-case hex characters. A change to the naming rule in fileNameOf then fails fileNames
// instead of passing unnoticed.
QString sha(const QString &address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}
} // namespace

// All test functions share one server, one feedback recorder and the single cache instance. QtTest
// calls init() before every function and every data row, and that reset is what lets the tests
// assert exact request counts and an empty cache folder.
class TestHttpFileCache : public QObject
{
    Q_OBJECT

private:
    Server *server = nullptr;
    FakeFeedback feedback;
    // Holds the cache folder and removes it with its contents when the test object is destroyed.
    QTemporaryDir tmp;
    HttpFileCache *cache = nullptr;

    // The path has to begin with a slash, because it is appended to the server's origin as it
    // stands.
    QString address(const QString &path) const { return server->origin() + path; }

private slots:
    void initTestCase()
    {
        prepareClient();
        server = new Server;
        server->becomeService();
        // Registers a pointer to a member of this object. cleanupTestCase() takes it back, so
        // nothing is left pointing at the recorder once the test object is gone.
        RequestFeedback::set(&feedback);
        cache = HttpFileCache::instance();
        cache->setFolder(tmp.filePath(QStringLiteral("cache")));
    }

    void cleanupTestCase()
    {
        RequestFeedback::set(nullptr);
        delete server;
    }

    // Drops cached files, logged feedback with its stored upgrade callback, recorded requests and
    // held replies. It also puts the default handler back: some tests install handlers that
    // capture their own locals by reference, and those must not answer a request from a later test
    // or row.
    void init()
    {
        cache->clear();
        feedback = FakeFeedback();
        server->requests.clear();
        server->held.clear();
        server->handler = [](const Recorded &r) {
            if (r.path.startsWith(QLatin1String("/missing")))
                return json(404, "{}");
            Reply reply;
            reply.body = pngBytes();
            reply.contentType = "image/png";
            return reply;
        };
    }

    // The suffix is the lower-cased extension of the path, without the query: "b.PNG?size=2" gives
    // ".png". An extension that is too long or holds characters such as "%" is left out, and the
    // name is then the bare hash.
    void fileNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("image") << "https://cdn.test/a/b.PNG?size=2"
                               << ".png";
        QTest::newRow("no extension") << "https://cdn.test/a/b"
                                      << "";
        QTest::newRow("long extension is dropped") << "https://cdn.test/a/b.extension1"
                                                   << "";
        QTest::newRow("odd extension is dropped") << "https://cdn.test/a/b.p%20g"
                                                  << "";
        QTest::newRow("path tricks stay in the name") << "https://cdn.test/..%2F..%2Fetc/x.jpg"
                                                      << ".jpg";
    }

    void fileNames()
    {
        QFETCH(QString, address);
        QFETCH(QString, suffix);
        QCOMPARE(HttpFileCache::fileNameOf(address), sha(address) + suffix);
        // The file has to sit directly in the cache folder, so the encoded "../" of the last row
        // may not add or climb a directory.
        QCOMPARE(QFileInfo(cache->pathFor(address)).absolutePath(), QDir(cache->folder()).absolutePath());
        // The query is part of what is hashed, so two addresses that differ only there get
        // separate files.
        QVERIFY(HttpFileCache::fileNameOf(address) != HttpFileCache::fileNameOf(address + QStringLiteral("&v=2")));
    }

    void fetchCachesOnce()
    {
        const QString url = address(QStringLiteral("/img/cat.png"));
        // Compares with an optional that holds an empty string: for an uncached address the lookup
        // must finish with an empty path, not end without a value.
        QCOMPARE(run(Global::findImageCachePath(url))->value, std::optional<QString>(QString()));

        auto first = run(cache->fetch(url));
        QVERIFY(first->value && !first->value->isEmpty());
        QCOMPARE(*first->value, cache->pathFor(url));
        QFile f(*first->value);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), pngBytes());
        QVERIFY(!server->requests.last().hasHeader("Authorization")); // cache downloads carry no token

        auto again = run(cache->fetch(url));
        QCOMPARE(*again->value, *first->value);
        // One request in total: neither the second fetch nor the lookup before the first one
        // reached the server.
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(*run(Global::findImageCachePath(url))->value, *first->value);
        QCOMPARE(cache->cachedUrl(url), QUrl::fromLocalFile(*first->value));
    }

    void concurrentFetchesShareOneDownload()
    {
        server->handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        const QString url = address(QStringLiteral("/img/dog.png"));
        // start() returns while the task is still pending, and its `done` flag is polled later.
        // With run() the first fetch would have to end before the second began, and nothing would
        // be shared.
        auto a = start(cache->fetch(url));
        auto b = start(cache->fetch(url));
        QTRY_COMPARE(server->held.size(), std::size_t(1));
        Reply done;
        done.body = pngBytes();
        done.contentType = "image/png";
        server->release(0, done);
        QTRY_VERIFY(a->done && b->done);
        QCOMPARE(*a->value, cache->pathFor(url));
        QCOMPARE(*b->value, *a->value);
        QCOMPARE(server->requests.size(), 1);
    }

    void aDownloadThatOutlivesItsSessionWritesNothing()
    {
        // A picture still downloading at logout: it ends after the session did.
        server->handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        const QString url = address(QStringLiteral("/img/avatar.png"));
        auto late = start(cache->fetch(url));
        QTRY_COMPARE(server->held.size(), std::size_t(1));
        // Moves on to a new session while the first request is still held, so the first fetch now
        // belongs to a past one.
        Session::advance();
        // The next session's fetch of the same picture does not join the old download.
        auto next = start(cache->fetch(url));
        QTRY_COMPARE(server->held.size(), std::size_t(2));
        Reply done;
        done.body = pngBytes();
        done.contentType = "image/png";
        server->release(0, done);
        QTRY_VERIFY(late->done);
        // The reply was a valid image, yet the late caller gets an empty path, the same result as
        // for a failed fetch.
        QCOMPARE(*late->value, QString());
        // Hidden files are listed too, so a leftover temporary file with a dot name would also
        // fail the check.
        QVERIFY(QDir(cache->folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Ending the old download must not complete the new session's fetch, which waits for its
        // own reply at index 1.
        QVERIFY(!next->done);
        server->release(1, done);
        QTRY_VERIFY(next->done);
        QCOMPARE(*next->value, cache->pathFor(url));
        QCOMPARE(cache->cachedPath(url), cache->pathFor(url));
    }

    void failedFetchLeavesNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("404") << QStringLiteral("/missing/x.png");
        QTest::newRow("not http") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("not an address") << QStringLiteral("just text");
    }

    void failedFetchLeavesNothing()
    {
        QFETCH(QString, url);
        // Only the "404" row starts with a slash and gets the server's origin. The other two go to
        // fetch() unchanged, as addresses that are not HTTP at all.
        const QString full = url.startsWith(QLatin1Char('/')) ? address(url) : url;
        auto out = run(cache->fetch(full));
        QCOMPARE(*out->value, QString());
        QCOMPARE(*run(Global::findImageCachePath(full))->value, QString());
        QVERIFY(QDir(cache->folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // A failed picture is reported through its empty path only; the user sees no toast.
        QVERIFY(feedback.log.isEmpty());
    }

    void prefetchReportsTheLocalUrl()
    {
        const QString url = address(QStringLiteral("/img/fox.png"));
        // The outcome is observed through the signal, which carries the original address first and
        // the local file URL second. The spy has to exist before prefetch() is called.
        QSignalSpy spy(cache, &HttpFileCache::cached);
        cache->prefetch(url);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toString(), url);
        QCOMPARE(spy.first().at(1).toUrl(), QUrl::fromLocalFile(cache->pathFor(url)));
    }

    void imageProvider()
    {
        HttpCacheImageProvider provider;
        const QString url = address(QStringLiteral("/img/owl.png"));
        std::unique_ptr<QQuickImageResponse> response(
            provider.requestImageResponse(QString::fromLatin1(QUrl::toPercentEncoding(url)), QSize()));
        // The spy is attached after the request was made, so the response has to finish later from
        // the event loop; a signal emitted inside requestImageResponse() would be missed and the
        // wait would time out.
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait(10000));
        QVERIFY(response->errorString().isEmpty());
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        QCOMPARE(texture->image().size(), QSize(8, 6));
        QVERIFY(!cache->cachedPath(url).isEmpty());
    }

    // Only status 200 counts as existing; 204 is a success in HTTP but still gives false. The ftp
    // row never reaches the test server, so its status column plays no part.
    void isNetworkFileExists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("exists");
        QTest::newRow("200") << "/f" << 200 << true;
        QTest::newRow("204") << "/f" << 204 << false;
        QTest::newRow("302") << "/f" << 302 << false;
        QTest::newRow("404") << "/f" << 404 << false;
        QTest::newRow("not http") << "ftp://127.0.0.1/f" << 200 << false;
    }

    void isNetworkFileExists()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(bool, exists);
        server->handler = [&](const Recorded &) {
            Reply r = json(status, "");
            // The target lies on this same server, so following the redirect would show up as a
            // second recorded request.
            if (status == 302)
                r.headers << qMakePair(QByteArray("Location"), address(QStringLiteral("/g")).toUtf8());
            return r;
        };
        auto out = run(Global::isNetworkFileExists(path.startsWith(QLatin1Char('/')) ? address(path) : path));
        QCOMPARE(*out->value, exists);
        if (path.startsWith(QLatin1Char('/'))) {
            QCOMPARE(server->requests.size(), 1); // a redirect is not followed
            QCOMPARE(server->requests.first().method, QByteArray("HEAD"));
            QVERIFY(!server->requests.first().hasHeader("Authorization")); // a plain request
        }
    }

    void unreachableFileDoesNotExist()
    {
        Server untrusted(QStringLiteral("untrusted"));
        QCOMPARE(*run(Global::isNetworkFileExists(untrusted.origin() + QStringLiteral("/f")))->value, false);
    }

    // `shown` is the feedback log after the check, and `onUpgrade` is what one press on the
    // upgrade button adds. An offer is logged as version, build, text and kind, where
    // update_status 1 reads "optional" and 2 reads "forced".
    void checkUpdate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("onUpgrade");
        QTest::newRow("optional update")
            << 200
            << QByteArray(
                   "{\"data\":{\"version\":\"1.2.0\",\"build\":\"12\",\"text\":\"Fixes\",\"file\":\"https://dl.test/k.exe\",\"update_status\":1}}")
            << QStringList{"offer:1.2.0|12|Fixes|optional"} << QStringList{"open:https://dl.test/k.exe"};
        QTest::newRow("forced update")
            << 200
            << QByteArray(
                   "{\"data\":{\"version\":\"2.0.0\",\"build\":\"20\",\"text\":\"New\",\"file\":\"https://dl.test/k2.exe\",\"update_status\":2}}")
            << QStringList{"offer:2.0.0|20|New|forced"} << QStringList{"open:https://dl.test/k2.exe"};
        QTest::newRow("no update") << 200 << QByteArray(R"({"data":null})") << QStringList{} << QStringList{};
        QTest::newRow("data is a list") << 200 << QByteArray(R"({"data":[]})") << QStringList{} << QStringList{};
        QTest::newRow("request fails: only its toast")
            << 500 << QByteArray(R"({"message":"Maintenance"})") << QStringList{"toast:Maintenance"} << QStringList{};
        // The offer itself still appears; it is the press that must open nothing, because the
        // address is a file URL.
        QTest::newRow("a local program is never opened")
            << 200
            << QByteArray(
                   "{\"data\":{\"version\":\"3\",\"build\":\"3\",\"text\":\"x\",\"file\":\"file:///bin/sh\",\"update_status\":1}}")
            << QStringList{"offer:3|3|x|optional"} << QStringList{};
    }

    void checkUpdate()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, onUpgrade);
        server->handler = [&](const Recorded &) { return json(status, body); };
        // The wrapper gives the check a result for run() to hand back: the true is reached only
        // after checkUpdate() has come to its end.
        auto out = run([]() -> QCoro::Task<bool> {
            co_await Global::checkUpdate();
            co_return true;
        }());
        QVERIFY(out->value);
        QCOMPARE(server->requests.last().path, QStringLiteral("/api/v1/user/app/check_update"));
        QCOMPARE(feedback.log, shown);
        feedback.log.clear();
        // The callback is set only when an offer was made. For the other rows it is empty, since
        // init() replaced the recorder, and the log must then stay empty.
        if (feedback.upgrade) {
            feedback.upgrade();
            feedback.upgrade(); // the dialog stays open: a second press opens again
        }
        QStringList twice = onUpgrade;
        twice += onUpgrade;
        QCOMPARE(feedback.log, twice);
    }
};

QTEST_MAIN(TestHttpFileCache)
#include "tst_httpfilecache.moc"
