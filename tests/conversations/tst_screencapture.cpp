// The screenshot tool's capture: the folder is made when missing, a region or window
// comes back as bytes and is written, a cancel leaves nothing, the screen writes itself.

#include "conversations/ScreenCapture_p.h"

#include <QDir>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Runs ScreenCapture::take() against a scripted fake, so the outcome depends on the row's data and
// not on a real screen. The fake is installed once and shared by the rows; each sets its answer
// and clears the recorded paths before the call. The returned path, the file behind it and the
// path the fake was given are then checked.
class FakeCapture : public ScreenCapture
{
public:
    QByteArray answer;
    QStringList paths;
    QCoro::Task<QByteArray> capture(Mode mode, QString path) override
    {
        paths.append(path);
        if (mode == Mode::Screen && !answer.isEmpty()) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(answer);
            // Empty bytes here go with a written file, not a cancel. Leaving the block destroys f,
            // which flushes and closes it before the awaiting caller resumes.
            co_return QByteArray();
        }
        co_return answer;
    }
};

} // namespace

class TestScreenCapture : public QObject
{
    Q_OBJECT

    FakeCapture fake;

private slots:
    void initTestCase()
    {
        // Must come before any path lookup: it moves the cache location to a test one, so the
        // recursive removal below spares the user's own cache.
        QStandardPaths::setTestModeEnabled(true);
        ScreenCapture::set(&fake);
    }
    // The fake is a member of this object, so the pointer is dropped before it can dangle.
    void cleanupTestCase() { ScreenCapture::set(nullptr); }

    void theFolderIsMadeWhenMissing()
    {
        const QString folder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("images"));
        // A folder left by an earlier run would let the isDir() check pass with nothing created.
        QDir(folder).removeRecursively();
        const QString path = ScreenCapture::screenshotPath();
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("cap_")));
        QVERIFY(path.endsWith(QStringLiteral(".png")));
    }

    void captures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("region") << int(ScreenCapture::Mode::Region) << QByteArray("png bytes") << true;
        QTest::newRow("window cancelled") << int(ScreenCapture::Mode::Window) << QByteArray() << false;
        QTest::newRow("screen") << int(ScreenCapture::Mode::Screen) << QByteArray("png bytes") << true;
    }

    void captures()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, answer);
        QFETCH(bool, saved);
        fake.answer = answer;
        // Without this, value(0) in the "screen" row would still be the empty path from "region".
        fake.paths.clear();
        const auto m = ScreenCapture::Mode(mode);
        const QString path = QCoro::waitFor(ScreenCapture::take(m));
        QCOMPARE(!path.isEmpty(), saved);
        // Only the screen mode is handed a path to write.
        QCOMPARE(fake.paths.value(0).isEmpty(), m != ScreenCapture::Mode::Screen);
        if (saved) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), answer);
        }
    }
};

QTEST_MAIN(TestScreenCapture)
#include "tst_screencapture.moc"
