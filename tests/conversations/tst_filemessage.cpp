// A tap on a file message: which address is downloaded first, the name shown, and that a
// received message naming a local or network path is never opened.

#include "conversations/FileMessage_p.h"
#include "ScratchDir.h"
#include "messaging/MessageFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

// Feeds hand-built messages to the rules that pick a file message's download address and its shown
// name. No database or network is used: the outcome depends on who sent the message, on its two
// address fields and on which files exist on disk. The data functions create those files before
// the rows run.
class TestFileMessage : public QObject
{
    Q_OBJECT

private slots:
    // This runs before the data functions, which ask for the cache folder and must get the test
    // one.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void downloadSources_data()
    {
        QTest::addColumn<bool>("received");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("source");
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(cache);
        const QString cached = QDir(cache).filePath(QStringLiteral("copy.pdf"));
        // Opening for writing creates the file, and the temporary closes it at the end of the
        // statement. An empty file will do, as only its place and existence matter.
        QFile(cached).open(QIODevice::WriteOnly);
        const QString elsewhere = testtmp::scratch().filePath(QStringLiteral("kavrel-plan.pdf"));
        QFile(elsewhere).open(QIODevice::WriteOnly);
        const QString url = QStringLiteral("https://h.invalid/f/plan.pdf");
        QTest::newRow("address") << true << QString(url) << QString() << url;
        QTest::newRow("capital scheme") << true << "HTTP://h.invalid/a.pdf" << QString() << "HTTP://h.invalid/a.pdf";
        // An empty source means there is nothing to download, here because the copy in the cache
        // can be used as it is.
        QTest::newRow("cache copy") << true << cached << url << QString();
        // The file exists, yet its path is passed over because the message was received. The same
        // path in an own message, further down, needs no download.
        QTest::newRow("received path elsewhere, address kept") << true << elsewhere << url << url;
        QTest::newRow("received path elsewhere") << true << elsewhere << QString() << QString();
        QTest::newRow("received UNC path") << true << "\\\\host\\share\\plan.pdf" << QString() << QString();
        // A file: address is no download source in either field.
        QTest::newRow("received file address") << true << "file:///etc/passwd"
                                               << "file:///etc/shadow" << QString();
        QTest::newRow("own local file") << false << elsewhere << url << QString();
        QTest::newRow("own file gone") << false << "/nonexistent/plan.pdf" << url << url;
    }

    void downloadSources()
    {
        QFETCH(bool, received);
        QFETCH(QString, file);
        QFETCH(QString, fileUrl);
        QFETCH(QString, source);
        Message message;
        message.type = MessageType::file;
        // An empty sender marks the message as one's own.
        message.sendUserId = received ? QStringLiteral("2") : QString();
        message.body = {{QStringLiteral("file"), file}, {QStringLiteral("file_url"), fileUrl}};
        QCOMPARE(FileMessage::downloadSource(message), source);
        // Whatever the source, a received path outside the cache is never usable.
        if (received && !MessageFiles::isWebAddress(file) && !file.contains(QStringLiteral("copy.pdf")))
            QVERIFY(MessageFiles::usableFile(message, file).isEmpty());
    }

    void names_data()
    {
        QTest::addColumn<QVariantMap>("content");
        QTest::addColumn<QString>("name");
        QTest::newRow("given") << QVariantMap{{"name", "a.txt"}, {"file", "/x/b.txt"}} << "a.txt";
        QTest::newRow("slashes") << QVariantMap{{"file", "https://h/f/b.txt"}} << "b.txt";
        // Backslashes separate folders on every platform, since the sender's system may differ
        // from this one.
        QTest::newRow("backslashes") << QVariantMap{{"file", "C:\\Users\\u\\plan.pdf"}} << "plan.pdf";
        QTest::newRow("none") << QVariantMap{} << "";
        // A name that is a number counts as missing, so the last part of the file's path is used.
        QTest::newRow("a name that is no text") << QVariantMap{{"name", 5}, {"file", "/x/b.txt"}} << "b.txt";
        QTest::newRow("a file that is no text") << QVariantMap{{"file", 5}} << "";
    }

    void names()
    {
        QFETCH(QVariantMap, content);
        QFETCH(QString, name);
        QCOMPARE(FileMessage::displayName(QJsonObject::fromVariantMap(content)), name);
    }
};

QTEST_MAIN(TestFileMessage)
#include "tst_filemessage.moc"
