/*
 * Runs the shell's QML tests with the native context menu replaced by a recorder. Qt Quick Test
 * calls the slots of Setup: the first installs a FakePresenter, the second shows the shared
 * NativeMenuLog to QML as nativeMenuLog. A menu opened by a test then goes through popup() into
 * the log, where the test reads its entries and triggers them.
 */
#include "shell/NativeContextMenu_p.h"
#include "shell/frame/ShellPages.h"
#include "shell/VymMenuElement_p.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)

// What the native context menu was asked to show; the tests read and trigger it.
class NativeMenuLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    int count() const { return m_count; }
    void record(const QList<NativeMenuEntry> &entries)
    {
        m_entries = entries;
        // Counting each popup lets a test tell a second menu with equal entries from the first.
        ++m_count;
        emit changed();
    }
    // "text" for actions, "-" for separators, "text>" followed by the children for submenus.
    Q_INVOKABLE QStringList describe() const { return describe(m_entries); }
    // The index counts top-level entries, separators included; past the end the icon is empty.
    Q_INVOKABLE QString iconAt(int i) const { return i < m_entries.size() ? m_entries.at(i).icon : QString(); }
    Q_INVOKABLE void trigger(int i)
    {
        // Entries without an element are skipped.
        if (i < m_entries.size() && m_entries.at(i).element)
            m_entries.at(i).element->trigger();
    }
    Q_INVOKABLE void reset()
    {
        m_entries.clear();
        m_count = 0;
        emit changed();
    }

signals:
    void changed();

private:
    // Recurses into submenus but yields one string per top-level entry: "Open" with children A and
    // B becomes "Open>A,B".
    static QStringList describe(const QList<NativeMenuEntry> &entries)
    {
        QStringList out;
        for (const NativeMenuEntry &e : entries) {
            if (e.kind == NativeMenuEntry::Separator)
                out << QStringLiteral("-");
            else if (e.kind == NativeMenuEntry::Submenu)
                out << e.text + QLatin1Char('>') + describe(e.children).join(QLatin1Char(','));
            else
                out << e.text;
        }
        return out;
    }
    QList<NativeMenuEntry> m_entries;
    int m_count = 0;
};

class FakePresenter : public NativeMenuPresenter
{
public:
    explicit FakePresenter(NativeMenuLog *log) : m_log(log) {}
    void popup(const QList<NativeMenuEntry> &entries, const QPoint &, const QVariant &) override
    {
        m_log->record(entries);
    }

private:
    // Not owned: Setup holds the log.
    NativeMenuLog *m_log;
};

// Qt Quick Test finds these slots by name, so they must keep their names and signatures.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Comes first so that later path lookups use the test locations.
        QStandardPaths::setTestModeEnabled(true);
        // The shell's registered views, as start-up registers them.
        Shell::registerPages();
        NativeContextMenu::setPresenter(std::make_unique<FakePresenter>(&m_log));
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(KAVREL_QML_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("nativeMenuLog"), &m_log);
    }

private:
    NativeMenuLog m_log;
};

int main(int argc, char **argv)
{
    // The native menu and the tray need a widgets application.
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "shell", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "main.moc"
