// The service's HTTP layer read byte for byte: malformed and ambiguous requests get the
// status HTTP gives them, byte ranges are honoured or refused as they should be.
#include "RawHttps.h"
#include "ServiceFixture.h"
#include "TestTimes.h"

#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// Qt Test runs initTestCase() first and skips the rest if it fails, so the other tests can count
// on a running service and on the uploaded file. They share both, which is why each test opens
// connections of its own.
class TestHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void malformedRequests_data();
    void malformedRequests();
    void keepAliveAndPipelining();
    void pendingHandshakesWaitTheirTurn();
    void ranges_data();
    void ranges();

private:
    ServiceFixture f;
    QByteArray fileBytes;
    QString filePath; // "/files/<id>/<name>"
};

void TestHttp::initTestCase()
{
    QVERIFY2(f.start(), qPrintable(f.service.errorString()));
    ServiceClient client(f);
    QVERIFY(client.login(QStringLiteral("alice"), QStringLiteral("demo1234")).isValid());
    // Byte i is 'a' + i % 26, so a slice shows where it was cut: offset 90 gives 'm', offset 97
    // gives 't'.
    for (int i = 0; i < 100; ++i)
        fileBytes += char('a' + i % 26);
    const ServiceReply up = client.post(QStringLiteral("/api/v1/user/chat/upload"), {},
                                        {{QStringLiteral("file"), QStringLiteral("hundred.bin"), fileBytes}});
    QCOMPARE(up.status, 200);
    // The upload answers with a URL; only its path goes into the request lines written by hand
    // below.
    filePath = QUrl(up.data().toObject().value(QStringLiteral("file")).toString()).path();
    QVERIFY(filePath.startsWith(QLatin1String("/files/")));
}

void TestHttp::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // Has no closing blank line, so each row can add its own framing headers before ending the
    // header block.
    const QByteArray login = "POST /api/v1/user/login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("well formed") << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 404;
    QTest::newRow("two equal lengths") << login + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab" << 400;
    QTest::newRow("two lengths") << login + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc" << 400;
    QTest::newRow("length list") << login + "Content-Length: 2, 2\r\n\r\nab" << 400;
    QTest::newRow("negative length") << login + "Content-Length: -1\r\n\r\n" << 400;
    // A length together with a transfer coding leaves the end of the body ambiguous, hence 400;
    // the coding alone, in the next row, is merely not implemented, hence 501.
    QTest::newRow("length and coding") << login + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nab" << 400;
    QTest::newRow("chunked") << login + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 501;
    // Twenty digits do not fit in 64 bits. The number is well formed but too large, so the answer
    // is 413 and not 400.
    QTest::newRow("length past any limit") << login + "Content-Length: 99999999999999999999\r\n\r\n" << 413;
    // 1048577 is 1024 * 1024 + 1. No body follows, so the refusal has to come from the header
    // alone.
    QTest::newRow("length over the route's limit") << login + "Content-Length: 1048577\r\n\r\n" << 413;
    // A NUL written in the literal would end the text when QByteArray is made from a char pointer,
    // so '@' stands in for it and is swapped afterwards.
    const auto nul = [](QByteArray text) { return text.replace('@', '\0'); };
    QTest::newRow("NUL in a value") << nul("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a@b\r\n\r\n") << 400;
    QTest::newRow("NUL in a name") << nul("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX@A: ab\r\n\r\n") << 400;
    QTest::newRow("NUL in the target") << nul("GET /no@thing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 400;
    // The header block never ends here; the service must refuse at the NUL instead of waiting for
    // the blank line.
    QTest::newRow("NUL, unfinished") << nul("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a@") << 400;
    // The letter after the escape must not be a hex digit: "\x01b" would be read as the single
    // escape 0x1b.
    QTest::newRow("control byte in a value")
        << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\x01z\r\n\r\n") << 400;
    QTest::newRow("space before the colon")
        << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A : b\r\n\r\n") << 400;
    QTest::newRow("no colon") << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nJunk\r\n\r\n") << 400;
    QTest::newRow("folded line") << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: a\r\n b\r\n\r\n")
                                 << 400;
    QTest::newRow("bare LF") << QByteArray("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\nX-A: a\r\n\r\n") << 400;
    QTest::newRow("no host") << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("two hosts") << QByteArray("GET /nothing HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << 400;
    QTest::newRow("bad request line") << QByteArray("GET  /nothing HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
    QTest::newRow("no version") << QByteArray("GET /nothing\r\nHost: a\r\n\r\n") << 400;
    QTest::newRow("HTTP/2.0") << QByteArray("GET /nothing HTTP/2.0\r\nHost: a\r\n\r\n") << 505;
    QTest::newRow("relative target") << QByteArray("GET nothing HTTP/1.1\r\nHost: a\r\n\r\n") << 400;
    // 40 * 1024 is 40960 bytes in a single line, so here it is the size that is refused.
    QTest::newRow("header too large") << "GET /nothing HTTP/1.1\r\nHost: a\r\nX-Big: " + QByteArray(40 * 1024, 'x')
                                             + "\r\n\r\n"
                                      << 431;
    // 150 lines of 6 bytes are only 900 bytes, so here it is the number of lines that is refused.
    QTest::newRow("too many lines") << "GET /nothing HTTP/1.1\r\nHost: a\r\n" + QByteArray("X: y\r\n").repeated(150)
                                           + "\r\n"
                                    << 431;
}

// Sends the row's bytes untouched on a new TLS connection and compares the status. Error answers
// other than 404 must also close the connection: 404 is the answer to a well-formed request, after
// which the next one can still be read.
void TestHttp::malformedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    RawHttps c(f.service.port(), f.service.caCertificate());
    QVERIFY(c.open());
    c.send(request);
    QCOMPARE(c.status(), status);
    if (status >= 400 && status != 404)
        QVERIFY(c.waitClosed()); // nothing after a broken request can be trusted
    // The service goes on answering.
    QVERIFY(RawHttps::probe(f.service.port(), f.service.caCertificate()) >= 0);
}

// The first request is followed by a surplus empty line, which the service must skip before it
// reads HEAD. The first answer must be a 404 that leaves the connection open, or the second would
// never come.
void TestHttp::keepAliveAndPipelining()
{
    RawHttps c(f.service.port(), f.service.caCertificate());
    QVERIFY(c.open());
    // Two requests in one write are answered in order; "close" ends the connection.
    c.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n\r\nHEAD " + filePath.toUtf8()
           + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Wait for the close before counting, so that both answers are in received.
    QVERIFY(c.waitClosed());
    QCOMPARE(c.statuses(), (QList<int>{404, 200}));
    QVERIFY(c.received.endsWith("\r\n\r\n")); // HEAD sends no body

    // HTTP/1.0 without keep-alive closes after its answer.
    RawHttps old(f.service.port(), f.service.caCertificate());
    QVERIFY(old.open());
    // No Host header: unlike the HTTP/1.1 row "no host", this is answered 404 and not 400.
    old.send("GET /a HTTP/1.0\r\n\r\n");
    QCOMPARE(old.status(), 404);
    QVERIFY(old.waitClosed());
}

void TestHttp::pendingHandshakesWaitTheirTurn()
{
    // More connections that never start TLS than handshakes may be pending, all from one
    // address: the surplus waits, none pushes out another, and the deadline ends each.
    const int bound = LocalService::Options().maxPendingHandshakes;
    // QTcpSocket can be neither copied nor moved, so the vector owns pointers; the sockets stay
    // open until the service closes them or the test ends.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < bound + 8; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, f.service.port());
    }
    const auto closed = [&] {
        return std::count_if(silent.cbegin(), silent.cend(),
                             [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    // qWaitFor() runs the event loop, which the sockets need to connect at all. The count has to
    // settle at the bound although 8 more connections were made.
    QVERIFY(QTest::qWaitFor([&] { return f.service.pendingHandshakes() == bound; }, 10000));
    QCOMPARE(closed(), 0);
    // A real client from the same address waits behind them and is answered.
    QVERIFY(RawHttps::probe(f.service.port(), f.service.caCertificate(), testtime::ms(30000)) >= 0);
    // Both the first ones and the 8 that waited must end, each by the service's deadline, since
    // the test itself closes none.
    QVERIFY(QTest::qWaitFor([&] { return closed() == qsizetype(silent.size()); }, testtime::ms(30000)));
    QCOMPARE(f.service.pendingHandshakes(), 0);
}

// Three outcomes: 206 with the slice, 416 when the range starts beyond the file or asks for no
// bytes, and 200 with the whole file when the header is to be ignored.
void TestHttp::ranges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("first"); // of the bytes sent
    QTest::addColumn<int>("length");
    QTest::newRow("none") << QByteArray() << 200 << 0 << 100;
    QTest::newRow("first bytes") << QByteArray("bytes=0-9") << 206 << 0 << 10;
    QTest::newRow("open end") << QByteArray("bytes=90-") << 206 << 90 << 10;
    // The end is cut to the last byte: 95 to 99, so 5 bytes.
    QTest::newRow("end past the size") << QByteArray("bytes=95-500") << 206 << 95 << 5;
    // A suffix counts from the end: 100 - 3 = 97.
    QTest::newRow("suffix") << QByteArray("bytes=-3") << 206 << 97 << 3;
    QTest::newRow("suffix past the size") << QByteArray("bytes=-500") << 206 << 0 << 100;
    // Numbers too big for 64 bits count as very large, not as malformed: a huge suffix means the
    // whole file, a huge end the last byte, and a huge first lies past the file.
    QTest::newRow("huge suffix") << QByteArray("bytes=-99999999999999999999") << 206 << 0 << 100;
    QTest::newRow("huge end") << QByteArray("bytes=10-99999999999999999999") << 206 << 10 << 90;
    QTest::newRow("huge first") << QByteArray("bytes=99999999999999999999-") << 416 << 0 << 0;
    QTest::newRow("first at the size") << QByteArray("bytes=100-") << 416 << 0 << 0;
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << 0 << 0;
    // A last byte before the first makes the header invalid, so it is ignored, not refused with
    // 416.
    QTest::newRow("last before first") << QByteArray("bytes=9-3") << 200 << 0 << 100;
    QTest::newRow("other unit") << QByteArray("items=0-3") << 200 << 0 << 100;
    QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-6") << 200 << 0 << 100;
}

void TestHttp::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(int, first);
    QFETCH(int, length);
    RawHttps c(f.service.port(), f.service.caCertificate());
    QVERIFY(c.open());
    // With "Connection: close" the end of the connection marks the end of the answer, so the body
    // can be compared once waitClosed() returns.
    QByteArray request = "GET " + filePath.toUtf8() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    // The row "none" sends no Range header at all, not an empty one.
    if (!range.isEmpty())
        request += "Range: " + range + "\r\n";
    c.send(request + "\r\n");
    QVERIFY(c.waitClosed());
    QCOMPARE(RawHttps::statusOf(c.received), status);
    if (status == 416) {
        QVERIFY(c.received.contains("Content-Range: bytes */100\r\n"));
        return;
    }
    QCOMPARE(c.body(), fileBytes.mid(first, length));
    // The last position in Content-Range is inclusive: first 90 and length 10 give "bytes
    // 90-99/100".
    if (status == 206)
        QVERIFY(c.received.contains("Content-Range: bytes " + QByteArray::number(first) + '-'
                                    + QByteArray::number(first + length - 1) + "/100\r\n"));
}

QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
