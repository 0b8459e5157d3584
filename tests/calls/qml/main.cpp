#include "core/Global.h"
#include "core/Startup.h"
#include "calls/VideoCaller.h"
#include "calls/VymCall.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <QCoroTask>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_CallsPlugin)

// Rings an incoming call through the application's presenter, so the card is the one
// a user sees; the tests read the coordinator's flags.
class RingProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isCalling READ isCalling NOTIFY changed)

public:
    RingProbe() { connect(VideoCaller::instance(), &VideoCaller::flagsChanged, this, &RingProbe::changed); }
    bool isCalling() const { return VideoCaller::isCalling(); }
    Q_INVOKABLE void ring(const QVariantMap &peer, bool isVideo, QQuickItem *inWindow)
    {
        if (inWindow && !Startup::firstFrameDrawn()) {
            Startup::watchWindow(inWindow->window());
            inWindow->update();
        }
        VideoCaller::resetForTest();
        Global::instance()->setForeground(true);
        auto task = VideoCaller::showCalling(isVideo, peer);
        Q_UNUSED(task);
    }

signals:
    void changed();
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QStandardPaths::setTestModeEnabled(true); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(KAVREL_QML_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("ringProbe"), &m_probe);
    }

private:
    RingProbe m_probe;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "calls", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "main.moc"
