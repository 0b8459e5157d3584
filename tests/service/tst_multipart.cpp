/*
 * Checks Multipart::parse() on bodies written out byte by byte, without a running service. Each
 * function ending in _data fills a table, and its namesake runs once per row: a good body must
 * give the expected parts in body order, a bad one an error and no parts. partLimit() parses one
 * body under two limits to find the exact edge. The class keeps no state, so the tests do not
 * depend on their order.
 */
#include "Multipart.h"

#include <QTest>

namespace Multipart = Service::Multipart;

class TestMultipart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
    void partLimit();
};

// In a body the boundary is written with two leading dashes, so "--XyZ" separates the parts and
// "--XyZ--" ends them.
static const QByteArray kType = "multipart/form-data; boundary=XyZ";

void TestMultipart::wellFormed_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");     // in body order
    QTest::addColumn<QByteArrayList>("values"); // bytes of each part
    QTest::addColumn<QStringList>("fileNames"); // "" for plain fields

    QTest::newRow("one field")
        << kType << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nalice\r\n--XyZ--\r\n")
        << QStringList{"username"} << QByteArrayList{"alice"} << QStringList{""};
    // The client's GET and DELETE bodies: only the closing delimiter.
    QTest::newRow("no parts") << kType << QByteArray("--XyZ--\r\n") << QStringList() << QByteArrayList()
                              << QStringList();
    // The boundary holds a space and a semicolon, so the quotes must be honoured before the
    // parameters are split. Header names and the type match in any case, an unquoted name is
    // accepted, and the text before the first and after the last delimiter is dropped.
    QTest::newRow("quoted boundary, preamble, epilogue")
        << QByteArray("Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\"")
        << QByteArray("preamble\r\n--a b;c\r\ncontent-disposition: form-data; name=x\r\n\r\n1\r\n--a b;c--\r\nepilogue")
        << QStringList{"x"} << QByteArrayList{"1"} << QStringList{""};
    // The file's bytes include CRLF, a NUL and "--XyZ-", none of which may end the part, as a
    // delimiter counts only at the start of a line. QByteArrayLiteral keeps the NUL in the body;
    // the expected value needs its length spelled out: 4 + 2 + 2 + 6 = 14. The file name holds a
    // semicolon, and the closing delimiter has no CRLF after it.
    QTest::newRow("list values and a file")
        << kType
        << QByteArrayLiteral(
               "--XyZ\r\nContent-Disposition: form-data; name=\"members\"\r\n\r\n2\r\n"
               "--XyZ\r\nContent-Disposition: form-data; name=\"members\"\r\n\r\n3\r\n"
               "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a;b.png\"\r\n"
               "Content-Type: image/png\r\n\r\n\x89PNG\r\n\x00\x01--XyZ-\r\n--XyZ--")
        << QStringList{"members", "members", "file"}
        << QByteArrayList{"2", "3", QByteArray("\x89PNG\r\n\x00\x01--XyZ-", 14)} << QStringList{"", "", "a;b.png"};
    // An empty value still makes a part, with no bytes. In the extended file name %E5%9B%BE are
    // three UTF-8 bytes that decode to one character.
    QTest::newRow("empty value, utf-8 file name")
        << kType
        << QByteArray(
               "--XyZ\r\nContent-Disposition: form-data; name=\"bio\"\r\n\r\n\r\n"
               "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename*=UTF-8''%E5%9B%BE.jpg\r\n\r\nJ\r\n--XyZ--\r\n")
        << QStringList{"bio", "file"} << QByteArrayList{"", "J"} << QStringList{"", QString::fromUtf8("图.jpg")};
}

// Compares the parts with the three expected lists index by index, so those lists must be of equal
// length in each row.
void TestMultipart::wellFormed()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, values);
    QFETCH(QStringList, fileNames);

    const Multipart::Result result = Multipart::parse(contentType, body);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.form.parts.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Multipart::Part &part = result.form.parts[i];
        QCOMPARE(part.name, names[i]);
        QCOMPARE(part.data, values[i]);
        // A part is expected to be a file exactly when the row names a file for it.
        QCOMPARE(part.isFile, !fileNames[i].isEmpty());
        QCOMPARE(part.fileName, fileNames[i]);
    }
    // A repeated field is a list: values() must return both entries in body order.
    if (names.count(QStringLiteral("members")) == 2)
        QCOMPARE(result.form.values(QStringLiteral("members")), (QStringList{"2", "3"}));
}

void TestMultipart::malformed_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    // Parses well with kType, so the rows that pair it with another content type can fail only
    // because of that type.
    const QByteArray good = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n";
    QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}");
    QTest::newRow("no boundary parameter") << QByteArray("multipart/form-data") << good;
    QTest::newRow("empty boundary") << QByteArray("multipart/form-data; boundary=\"\"") << good;
    // The standard allows a boundary of at most 70 characters; this one has 71.
    QTest::newRow("boundary too long") << QByteArray("multipart/form-data; boundary=" + QByteArray(71, 'b')) << good;
    QTest::newRow("unclosed quote in type") << QByteArray("multipart/form-data; boundary=\"XyZ") << good;
    QTest::newRow("other boundary") << QByteArray("multipart/form-data; boundary=Other") << good;
    QTest::newRow("unterminated part") << kType
                                       << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1");
    // The line "1" comes where another header or the blank line is due, and it is neither.
    QTest::newRow("no blank line after headers")
        << kType << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n1\r\n--XyZ--\r\n");
    QTest::newRow("part without name") << kType
                                       << QByteArray("--XyZ\r\nContent-Disposition: form-data\r\n\r\n1\r\n--XyZ--\r\n");
    QTest::newRow("part without disposition")
        << kType << QByteArray("--XyZ\r\nContent-Type: text/plain\r\n\r\n1\r\n--XyZ--\r\n");
    QTest::newRow("header line without colon")
        << kType << QByteArray("--XyZ\r\nContent-Disposition form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n");
    QTest::newRow("garbage after delimiter")
        << kType << QByteArray("--XyZjunk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n");
    // After a delimiter must come either CRLF or two dashes; here the body stops before it is
    // clear which.
    QTest::newRow("truncated after delimiter") << kType << QByteArray("--XyZ");
    QTest::newRow("attachment disposition")
        << kType << QByteArray("--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n");
}

// A refusal must give a reason and leave the form empty, so that a caller never works with
// half-read parts.
void TestMultipart::malformed()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    const Multipart::Result result = Multipart::parse(contentType, body);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.form.parts.isEmpty());
}

// The limit is inclusive: the same 3 parts pass with maxParts 3 and are refused with 2.
void TestMultipart::partLimit()
{
    QByteArray body;
    for (int i = 0; i < 3; ++i)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + QByteArray::number(i) + "\"\r\n\r\nv\r\n";
    body += "--XyZ--\r\n";
    Multipart::Limits limits;
    limits.maxParts = 3;
    QVERIFY(Multipart::parse(kType, body, limits).ok);
    limits.maxParts = 2;
    QVERIFY(!Multipart::parse(kType, body, limits).ok);
}

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
