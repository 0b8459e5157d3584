// Every QML file of the app compiles against the Qt modules installed here, and the
// dialogs drawn in QML by Qt itself load their own parts: a package missing from
// tools/packages.txt fails here instead of on a user's click.
#include <QApplication>
#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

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
