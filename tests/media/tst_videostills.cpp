// The media library's video stills (GStreamer) on small videos made here with
// videotestsrc: the first frame fitted into the box, a frame already of the box's size, a
// picture of the video's colour, a video with sound, failures that leave no file, and
// several at once on worker threads, as the message views ask for them.

#include <gst/gst.h>

#include "core/MediaBackend.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

extern "C" media::Backend *kavrel_media_backend();

namespace {

// Runs a pipeline to its end; false when it fails or takes longer than 20 s.
bool runPipeline(const QString &description)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        qWarning() << "pipeline:" << error->message;
        g_clear_error(&error);
    }
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Ten frames of one colour (0xRRGGBB) at that size, encoded and muxed as given.
QString makeVideo(const QString &path, QSize size, quint32 rgb, const QString &encodeAndMux)
{
    const QString description =
        QStringLiteral(
            "videotestsrc num-buffers=10 pattern=solid-color foreground-color=%1 ! "
            "video/x-raw,width=%2,height=%3,framerate=10/1 ! videoconvert ! %4 ! filesink location=\"%5\"")
            .arg(0xFF000000u | rgb)
            .arg(size.width())
            .arg(size.height())
            .arg(encodeAndMux, path);
    return runPipeline(description) ? path : QString();
}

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
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        gst_init(nullptr, nullptr);
    }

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
        const QString video = makeVideo(m_dir.filePath(name), size, colour, encodeAndMux);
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
        const QString video = makeVideo(m_dir.filePath(QStringLiteral("e.avi")), QSize(64, 48), 0xFF0000,
                                        QStringLiteral("jpegenc ! avimux"));
        QVERIFY(!video.isEmpty());
        QVERIFY(!make(video, m_dir.filePath(QStringLiteral("no/such/folder/e.png"))));
    }

    // The thumbnails of a chat are made on worker threads, several at once, good and bad mixed.
    void severalAtOnce()
    {
        const QString good = makeVideo(m_dir.filePath(QStringLiteral("f.webm")), QSize(160, 120), 0x00FF00,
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
