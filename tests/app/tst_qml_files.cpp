// Every QML file of the app compiles against the Qt modules installed here, and the
// dialogs drawn in QML by Qt itself load their own parts: a package missing from
// tools/packages.txt fails here instead of on a user's click.
#include <QApplication>
#include <QColor>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

namespace {

QString errorsOf(const QQmlComponent &component)
{
    QStringList lines;
    for (const QQmlError &e : component.errors())
        lines << e.toString();
    return lines.join(QLatin1Char('\n'));
}

// Every message printed while one is installed.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    g_previous(type, context, message);
}

} // namespace

class TstQmlFiles : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;

private slots:
    void initTestCase()
    {
        // As the app imports its modules.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
    }

    // The core module's singletons (the texts, the theme, the units) resolve with no
    // warning: a QML singleton that imports its own module together with another one
    // that does makes Qt report a cyclic dependency and wait for both. Its own engine,
    // so that nothing is cached from the other tests.
    void coreSingletonsResolveWithoutACycle()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        g_messages.clear();
        g_previous = qInstallMessageHandler(keepMessage);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Kavrel.Core\n"
                          "QtObject { property string title: L.lg(\"Kavrel\")\n"
                          " property color primary: Theme.primary\n"
                          " property int headline: Theme.headlineLarge.size\n"
                          " property real unit: Units.u(30) }",
                          QUrl(QStringLiteral("qrc:/singleton-probe.qml")));
        std::unique_ptr<QObject> probe(component.create());
        qInstallMessageHandler(g_previous);
        QVERIFY2(probe, qPrintable(errorsOf(component)));
        QCOMPARE(probe->property("title").toString(), QStringLiteral("Kavrel"));
        QCOMPARE(probe->property("primary").value<QColor>(), QColor(QStringLiteral("#2E8FF8")));
        QCOMPARE(probe->property("headline").toInt(), 36);
        QCOMPARE(probe->property("unit").toReal(), 15.0);
        for (const QString &line : std::as_const(g_messages))
            QVERIFY2(!line.contains(QLatin1String("Cyclic dependency")), qPrintable(line));
    }

    void everyFileCompiles_data()
    {
        QTest::addColumn<QUrl>("file");
        int found = 0;
        for (const char *module : {"Core", "Shell", "Messaging", "Account"}) {
            QDirIterator it(QStringLiteral(":/Kavrel/") + QLatin1String(module), {QStringLiteral("*.qml")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(path.mid(1))) << QUrl(QStringLiteral("qrc") + path);
                ++found;
            }
        }
        // The modules are linked in: an empty list would pass for nothing.
        QVERIFY(found > 50);
    }

    void everyFileCompiles()
    {
        QFETCH(QUrl, file);
        QQmlComponent component(&m_engine, file, QQmlComponent::PreferSynchronous);
        QTRY_VERIFY(!component.isLoading());
        QVERIFY2(component.isReady(), qPrintable(errorsOf(component)));
    }

    // The file dialog of "Select from the album" is drawn by Qt Quick's own QML where
    // the desktop has no native one; its parts come from further modules.
    void qtDialogsLoadTheirParts_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("file dialog") << QByteArray(
            "import QtQuick\nimport QtQuick.Dialogs\n"
            "Window { property alias dialog: d\n FileDialog { id: d } }");
    }

    void qtDialogsLoadTheirParts()
    {
        QFETCH(QByteArray, source);
        QQmlComponent component(&m_engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/dialog-probe.qml")));
        QVERIFY2(component.isReady(), qPrintable(errorsOf(component)));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(errorsOf(component)));
        QObject *dialog = window->property("dialog").value<QObject *>();
        QVERIFY(dialog);
        // Loaded with the module: the files Qt draws its dialogs with. Each compiles, so
        // a module they import that is not installed is named here, not a crash on open.
        QDirIterator parts(QStringLiteral(":/qt-project.org/imports/QtQuick/Dialogs/quickimpl/qml"),
                           {QStringLiteral("*.qml")}, QDir::Files);
        int compiled = 0;
        while (parts.hasNext()) {
            QQmlComponent part(&m_engine, QUrl(QStringLiteral("qrc") + parts.next()), QQmlComponent::PreferSynchronous);
            QTRY_VERIFY(!part.isLoading());
            QVERIFY2(part.isReady(), qPrintable(errorsOf(part)));
            ++compiled;
        }
        QVERIFY(compiled > 0);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    }
};

QTEST_MAIN(TstQmlFiles)
#include "tst_qml_files.moc"
