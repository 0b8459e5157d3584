// The media library's video stills (GStreamer) on small videos made here with
// videotestsrc: the first frame fitted into the box, a frame already of the box's size, a
// picture of the video's colour, a video with sound, failures that leave no file, and
// several at once on worker threads, as the message views ask for them.

#include "TestVideos.h"
#include "core/MediaBackend.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

extern "C" media::Backend *kavrel_media_backend();

namespace {

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 24 && qAbs(qGreen(a) - qGreen(b)) <= 24 && qAbs(qBlue(a) - qBlue(b)) <= 24;
}

bool make(const QString &video, const QString &png, QSize fit = QSize(600, 600))
{
    return kavrel_media_backend()->writeVideoStill(video, png, fit);
}

} // namespace

class TestVideoStills : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void firstFrameFitted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("encodeAndMux");
        QTest::addColumn<QSize>("still");
        QTest::newRow("motion JPEG in AVI, wider")
            << "a.avi" << QSize(320, 240) << "jpegenc ! avimux" << QSize(600, 450);
        QTest::newRow("VP8 in WebM, taller") << "b.webm" << QSize(240, 320) << "vp8enc ! webmmux" << QSize(450, 600);
        // A frame already of the box's size is not scaled: the still must not point
        // into the decoder's buffer once that is given back.
        QTest::newRow("already the box's size") << "c.webm" << QSize(600, 600) << "vp8enc ! webmmux" << QSize(600, 600);
        QTest::newRow("larger, odd sizes") << "d.avi" << QSize(1281, 719) << "jpegenc ! avimux" << QSize(600, 336);
        QTest::newRow("with sound")
            << "e.mkv" << QSize(320, 240)
            << "vp8enc ! mux. audiotestsrc num-buffers=10 ! audioconvert ! vorbisenc ! matroskamux name=mux"
            << QSize(600, 450);
    }

    void firstFrameFitted()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QString, encodeAndMux);
        QFETCH(QSize, still);
        const quint32 colour = 0x2060C0;
        const QString video = testvideo::make(m_dir.filePath(name), size, colour, encodeAndMux);
        QVERIFY2(!video.isEmpty(), "the test video could not be made");
        const QString png = m_dir.filePath(name + QStringLiteral(".png"));
        QVERIFY(make(video, png));
        const QImage image(png);
        QCOMPARE(image.size(), still);
        for (const QPoint p : {QPoint(1, 1), image.rect().center(), QPoint(image.width() - 2, image.height() - 2)})
            QVERIFY2(near(image.pixel(p), 0xFF000000u | colour),
                     qPrintable(QString::number(image.pixel(p), 16)
                                + QStringLiteral(" at %1,%2").arg(p.x()).arg(p.y())));
    }

    // Nothing that is not a video gives a picture, and nothing is left where it would go.
    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("ten zero bytes") << QByteArray(10, '\0') << true;
        QTest::newRow("text") << QByteArray("not a video at all") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void failuresLeaveNoFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        const QString video = m_dir.filePath(QStringLiteral("%1.mp4").arg(QTest::currentDataTag()));
        if (exists) {
            QFile f(video);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString png = video + QStringLiteral(".png");
        QVERIFY(!make(video, png));
        QVERIFY(!QFile::exists(png));
    }

    void intoAMissingFolderFails()
    {
        const QString video = testvideo::make(m_dir.filePath(QStringLiteral("e.avi")), QSize(64, 48), 0xFF0000,
                                              QStringLiteral("jpegenc ! avimux"));
        QVERIFY(!video.isEmpty());
        QVERIFY(!make(video, m_dir.filePath(QStringLiteral("no/such/folder/e.png"))));
    }

    // The thumbnails of a chat are made on worker threads, several at once, good and bad mixed.
    void severalAtOnce()
    {
        const QString good = testvideo::make(m_dir.filePath(QStringLiteral("f.webm")), QSize(160, 120), 0x00FF00,
                                             QStringLiteral("vp8enc ! webmmux"));
        QVERIFY(!good.isEmpty());
        const QString bad = m_dir.filePath(QStringLiteral("bad.mp4"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(10, '\0'));
        }
        QList<QFuture<bool>> running;
        for (int i = 0; i < 12; ++i) {
            const QString video = i % 3 == 2 ? bad : good;
            const QString png = m_dir.filePath(QStringLiteral("many%1.png").arg(i));
            running << QtConcurrent::run([video, png] { return make(video, png); });
        }
        QList<bool> made;
        for (QFuture<bool> &f : running)
            made << f.result();
        for (int i = 0; i < running.size(); ++i) {
            QCOMPARE(made[i], i % 3 != 2);
            const QImage still(m_dir.filePath(QStringLiteral("many%1.png").arg(i)));
            QCOMPARE(still.isNull() ? QSize() : still.size(), i % 3 == 2 ? QSize() : QSize(600, 450));
        }
    }
};

QTEST_GUILESS_MAIN(TestVideoStills)
#include "tst_videostills.moc"
