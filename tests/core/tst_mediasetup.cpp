// GStreamer's Vulkan device provider never starts: Qt Multimedia starts every usable
// provider with its first object, and that one opens a GPU instance the program never
// uses (leaking its error text where there is no driver). Every view that holds a Qt
// Multimedia item therefore builds a MediaSetup before it.
#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gst/gst.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)

class TstMediaSetup : public QObject
{
    Q_OBJECT

private slots:
    // In the order QML builds a view: the setup, then a Multimedia item, whose sink
    // starts Qt Multimedia and with it GStreamer's device monitor.
    void theVulkanProviderNeverStarts()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtMultimedia\nimport Kavrel.Core\n"
                          "Item { MediaSetup {}\n VideoOutput { objectName: 'output' } }",
                          QUrl(QStringLiteral("qrc:/media-probe.qml")));
        std::unique_ptr<QObject> view(component.create());
        QVERIFY2(view, qPrintable(component.errorString()));
        QVERIFY(gst_is_initialized());

        GstPlugin *vulkan = gst_registry_find_plugin(gst_registry_get(), "vulkan");
        if (!vulkan)
            QSKIP("GStreamer's Vulkan plugin is not installed here");
        const bool loaded = gst_plugin_is_loaded(vulkan);
        gst_object_unref(vulkan);
        QVERIFY2(!loaded, "the device monitor loaded the Vulkan plugin");

        GstPluginFeature *provider = gst_registry_lookup_feature(gst_registry_get(), "vulkandeviceprovider");
        QVERIFY(provider);
        const guint rank = gst_plugin_feature_get_rank(provider);
        gst_object_unref(provider);
        QCOMPARE(rank, guint(GST_RANK_NONE));
    }

    // Each of the app's views that imports Qt Multimedia declares MediaSetup before its
    // first Multimedia item.
    void everyMultimediaViewSetsUpFirst()
    {
        const QRegularExpression item(QStringLiteral(
            R"(\b(MediaPlayer|VideoOutput|AudioOutput|MediaDevices|CaptureSession|Camera|ImageCapture|MediaRecorder|SoundEffect|Video)\s*\{)"));
        int views = 0;
        QDirIterator it(QStringLiteral(KAVREL_SOURCE_TREE "/src"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            if (!text.contains(QRegularExpression(QStringLiteral("^import QtMultimedia\\b"),
                                                  QRegularExpression::MultilineOption)))
                continue;
            ++views;
            const qsizetype first = text.indexOf(item);
            const qsizetype setup = text.indexOf(QRegularExpression(QStringLiteral(R"(\bMediaSetup\s*\{)")));
            QVERIFY2(first < 0 || (setup >= 0 && setup < first), qPrintable(file.fileName()));
        }
        QVERIFY(views > 0);
    }
};

QTEST_MAIN(TstMediaSetup)
#include "tst_mediasetup.moc"
