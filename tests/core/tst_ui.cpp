// Dialogs, sheets and popups as root-navigator entries, opening files, sounds, the
// console line, the notifier and the lifecycle; at the end the root view itself.
#include "core/AppNotifier.h"
#include "core/AppRouter.h"
#include "core/Console_p.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Navigator.h"
#include "core/Startup.h"
#include "core/UI.h"
#include "ViewSupport.h"
#include "core/VymSound.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>

// Runs the UI entry points against the real routers and singletons, and reads the outcome from the
// root navigator: which entry is on top, its properties, the depth and what its task returns. Most
// tests open an entry, answer it by calling trigger(), pop() or close() directly, and compare a
// log filled by the callbacks. The last two tests load the QML root view and use real key and
// mouse events. Opening files and playing sounds end in recording fakes. Navigators, user info and
// the notifier are process-wide, so init() rebuilds the router and signs the user out before each
// test row.
void qml_register_types_Kavrel_Core();

namespace {

// Shared by the two tests that load QML. The second one runs once per data row, so the
// registration has to tolerate repeated calls.
void registerCoreTypesOnce()
{
    // The comma expression calls the registration and then yields true. As the initializer of a
    // function-local static it runs on the first call only.
    static const bool done = (qml_register_types_Kavrel_Core(), true);
    Q_UNUSED(done);
}

// Stands in for the desktop: it launches nothing and keeps two separate lists, so a test can tell
// a file that was opened from one merely shown in its folder.
class FakeOpener : public SystemOpener
{
public:
    // The answer openUrl() gives. False plays a system with no program for the file; the attempt
    // is still recorded.
    bool accept = true;
    QStringList opened;
    QStringList shown;
    bool openUrl(const QUrl &url) override
    {
        // Kept as a local path rather than a URL, so tests can compare it with QFileInfo's
        // absolute path.
        opened << url.toLocalFile();
        return accept;
    }
    void showInFolder(const QString &path) override { shown << path; }
};

// Writes each call as one word or phrase into a list, so a test can compare the exact order of
// calls and not just their presence. The list is borrowed: it must live as long as the player,
// which is handed over to VymSound.
class FakePlayer : public SoundPlayer
{
public:
    QStringList *calls;
    explicit FakePlayer(QStringList *log) : calls(log) {}
    void release() override { *calls << QStringLiteral("release"); }
    void setLoop(bool loop) override { *calls << (loop ? QStringLiteral("loop") : QStringLiteral("once")); }
    // A volume of 1.0 is logged as "volume 1", because arg() prints a double without trailing
    // zeros.
    void setVolume(double v) override { *calls << QStringLiteral("volume %1").arg(v); }
    // Only the file name is logged, so the expected lists don't depend on the directory or scheme
    // of the sounds.
    void setSource(const QUrl &u) override { *calls << u.fileName(); }
    void play() override { *calls << QStringLiteral("play"); }
    void stop() override { *calls << QStringLiteral("stop"); }
};

// Looked up at each use. Inside callbacks this matters: root()->top() then tells what is on top at
// the moment the callback runs, not when it was created.
Navigator *root()
{
    return AppRouter::rootNavigator();
}

// A name the entry doesn't have gives an invalid QVariant, which reads as an empty string or
// false.
QVariant prop(NavEntry *e, const char *name)
{
    return e->properties().value(QLatin1String(name));
}

} // namespace

// Qt Test calls init() before each test function and again before each data row, so a row never
// sees entries left open by the one before. What init() doesn't touch, such as the sound player,
// stays for the rest of the run.
class TstUi : public QObject
{
    Q_OBJECT

private:
    // Registered by address, so the object has to stay in place; tests change it by assigning to
    // it.
    FakeOpener m_opener;
    QStringList m_soundCalls; // outlives the shared player's fake

private slots:
    void initTestCase()
    {
        // Test mode moves the standard locations to separate directories, so the Downloads folder
        // used below is not the one in the user's real cache.
        QStandardPaths::setTestModeEnabled(true);
        SystemOpener::set(&m_opener);
    }

    // Withdraws the pointer to m_opener before the fixture that holds it is destroyed.
    void cleanupTestCase() { SystemOpener::set(nullptr); }

    // Leaves a single entry on the root navigator and nobody signed in. The depth checks build on
    // this: 1 means the dialog has gone, 2 that it is still up.
    void init()
    {
        viewtest::failOnViewWarnings();
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();
        Global::instance()->setUserInfo(UserInfo());
        // Assigning a fresh value empties both lists and sets accept back to true while the
        // registered address stays valid.
        m_opener = FakeOpener();
    }

    // "ran" names the callback expected to run. With backOnConfirm off, the confirm button runs
    // its callback but leaves the dialog standing, hence closes = false.
    void confirmCompletesBeforeTheAnswer_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("backOnConfirm");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("ran");
        QTest::newRow("confirm") << "confirm" << true << true << "confirm";
        QTest::newRow("confirm, stays open") << "confirm" << false << false << "confirm";
        QTest::newRow("cancel") << "cancel" << true << true << "cancel";
    }

    // Each callback logs its name and adds "/open" if a dialog is still on top when it runs, so
    // one string proves both which callback ran and when. For "confirm, stays open" the log is
    // "confirm/open" and the depth 2; for "cancel" it is "cancel" and 1.
    void confirmCompletesBeforeTheAnswer()
    {
        QFETCH(QString, button);
        QFETCH(bool, backOnConfirm);
        QFETCH(bool, closes);
        QFETCH(QString, ran);

        QStringList log;
        ConfirmOptions o;
        o.backOnConfirm = backOnConfirm;
        o.onCancel = [&log] {
            log << QStringLiteral("cancel") + (root()->top()->kind() == NavEntry::Dialog ? "/open" : "");
        };
        // waitFor() returns although no button was pressed: the task ends once the dialog is up,
        // and the answer travels through the callbacks alone.
        QCoro::waitFor(UI::confirm(
            QStringLiteral("Sure?"),
            [&log] { log << QStringLiteral("confirm") + (root()->top()->kind() == NavEntry::Dialog ? "/open" : ""); },
            o));
        // Done while the dialog is still up, nothing answered yet.
        NavEntry *dialog = root()->top();
        QCOMPARE(dialog->kind(), NavEntry::Dialog);
        QVERIFY(log.isEmpty());
        // The options set no title or button texts, so these are the defaults.
        QCOMPARE(prop(dialog, "title").toString(), QStringLiteral("Tip"));
        QCOMPARE(prop(dialog, "confirmText").toString(), QStringLiteral("Confirm"));
        QCOMPARE(prop(dialog, "cancelText").toString(), QStringLiteral("Cancel"));
        QCOMPARE(prop(dialog, "message").toString(), QStringLiteral("Sure?"));

        dialog->trigger(button);
        // A closing button closes first, then its callback runs.
        QCOMPARE(log, QStringList{closes ? ran : ran + "/open"});
        QCOMPARE(root()->depth(), closes ? 1 : 2);
    }

    // The first half checks the one-button form and its callback, the second half that confirm()
    // with showCancel off drops everything that belongs to the cancel button.
    void oneButtonDialog()
    {
        int called = 0;
        // The empty button text is replaced by the default "Confirm", as checked below.
        UI::dialog(QStringLiteral("Gone"), QString(), [&called] { ++called; });
        NavEntry *dialog = root()->top();
        QCOMPARE(prop(dialog, "showCancel").toBool(), false);
        QCOMPARE(prop(dialog, "title").toString(), QStringLiteral("Tip"));
        QCOMPARE(prop(dialog, "confirmText").toString(), QStringLiteral("Confirm"));
        dialog->trigger(QStringLiteral("confirm"));
        QCOMPARE(called, 1);
        QCOMPARE(root()->depth(), 1);

        // Without a cancel button there is no title view and no cancel callback.
        bool cancelled = false;
        ConfirmOptions o;
        o.showCancel = false;
        o.titleWidget = QStringLiteral("SomeTitle");
        o.onCancel = [&cancelled] { cancelled = true; };
        UI::confirm(QStringLiteral("x"), {}, o);
        QVERIFY(!root()->top()->properties().contains(QStringLiteral("titleWidget")));
        // Triggers the answer by name even though no such button is offered; the callback given
        // for it must stay silent.
        root()->top()->trigger(QStringLiteral("cancel"));
        QVERIFY(!cancelled);
    }

    // Covers both ends of a sheet: a chosen row yields its index and title, cancelling yields no
    // value. The log shows that a row's action runs before the sheet closes, the opposite of a
    // confirm dialog's order.
    void actionSheetRows()
    {
        QStringList log;
        QList<ActionSheetItem> items;
        for (const char *t : {"Camera", "Album", "Files"}) {
            const QString title = QLatin1String(t);
            // The title is captured by value because the loop variable is gone when the action
            // runs; the log is captured by reference and outlives the sheet.
            items << ActionSheetItem{title, 0, {}, [&log, title] {
                                         log << title + (root()->top()->kind() == NavEntry::Sheet ? "/open" : "");
                                     }};
        }
        // The sheet is already on top when the call returns, so the test can answer it and await
        // the kept task afterwards.
        auto task = UI::showActionSheet(items, QStringLiteral("Pick"));
        NavEntry *sheet = root()->top();
        QCOMPARE(sheet->kind(), NavEntry::Sheet);
        QStringList rows;
        for (const auto &r : prop(sheet, "rows").toList())
            rows << r.value<ActionSheetRow>().title;
        QCOMPARE(rows, (QStringList{"Camera", "Album", "Files"}));
        QCOMPARE(prop(sheet, "cancelText").toString(), QStringLiteral("Cancel"));
        QCOMPARE(prop(sheet, "title").toString(), QStringLiteral("Pick"));

        // Row indexes start at 0, so 1 picks "Album", the second of three.
        sheet->trigger(QStringLiteral("row"), 1);
        // The row's action ran while the sheet was still open; then it closed.
        QCOMPARE(log, QStringList{"Album/open"});
        const std::optional<ActionSheetChoice> result = QCoro::waitFor(task);
        QCOMPARE(result, (ActionSheetChoice{1, QStringLiteral("Album")}));

        auto cancelled = UI::showActionSheet(items);
        root()->top()->trigger(QStringLiteral("cancel"));
        // A cancelled sheet gives an empty optional, not a choice with some special index.
        QVERIFY(!QCoro::waitFor(cancelled));
        // Still the one line from "Album": cancelling ran none of the row actions.
        QCOMPARE(log.size(), 1);
    }

    // A popup's task returns whatever value its entry is popped with. The two kinds differ in the
    // barrier: a click outside may dismiss a widget popup but not a full-screen one.
    void popupsReturnTheirResult()
    {
        // The final false is what arrives as fromBottom. The page name isn't a property of the
        // entry itself but sits in its contentProperties map.
        auto task = UI::fullScreenPopup(QStringLiteral("ContactSelectPage"), {{QStringLiteral("max"), 3}}, false);
        NavEntry *popup = root()->top();
        QCOMPARE(popup->kind(), NavEntry::Popup);
        QCOMPARE(prop(popup, "fromBottom").toBool(), false);
        QCOMPARE(prop(popup, "contentProperties").toMap().value(QStringLiteral("pageName")).toString(),
                 QStringLiteral("ContactSelectPage"));
        QVERIFY(!popup->barrierDismissible());
        // The view closes itself by popping the root navigator.
        root()->pop(QVariantList{1, 2});
        QCOMPARE(QCoro::waitFor(task), QVariant(QVariantList{1, 2}));

        auto widget = UI::widgetPopup(QStringLiteral("Card"));
        QVERIFY(root()->top()->barrierDismissible());
        root()->top()->close();
        // close() passes no value, so the caller gets an invalid QVariant.
        QCOMPARE(QCoro::waitFor(widget), QVariant());
    }

    // Where a file lies and whose it is decide first. A received file outside Downloads is
    // refused, an own document there is only shown, and own images and videos play from anywhere.
    // Inside Downloads a document opens, but programs, scripts, shortcuts, names without an
    // extension and files with the executable bit are only shown. "setup.EXE", "run.Sh" and
    // "photo.JPG" make sure the case of the extension doesn't matter.
    void previewFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inDownloads");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("outcome"); // opened, shown, refused, or the viewer's name

        QTest::newRow("received document") << "report.pdf" << true << false << false << "opened";
        QTest::newRow("own document elsewhere") << "report.pdf" << false << false << true << "shown";
        QTest::newRow("received document elsewhere") << "report.pdf" << false << false << false << "refused";
        QTest::newRow("program") << "setup.EXE" << true << false << false << "shown";
        QTest::newRow("installer") << "tool.msi" << true << false << false << "shown";
        QTest::newRow("script") << "run.Sh" << true << false << false << "shown";
        QTest::newRow("desktop entry") << "app.desktop" << true << false << false << "shown";
        QTest::newRow("shortcut") << "link.lnk" << true << false << false << "shown";
        QTest::newRow("python") << "x.py" << true << false << false << "shown";
        QTest::newRow("no extension") << "README" << true << false << false << "shown";
        QTest::newRow("executable bit") << "notes.txt" << true << true << false << "shown";
        QTest::newRow("own image anywhere") << "photo.JPG" << false << false << true << "VymImageGallery";
        QTest::newRow("received image elsewhere") << "photo.JPG" << false << false << false << "refused";
        QTest::newRow("received image in the cache") << "photo.png" << true << false << false << "VymImageGallery";
        QTest::newRow("own video anywhere") << "clip.mp4" << false << false << true << "ChatVideoPlayer";
        QTest::newRow("received video elsewhere") << "clip.mp4" << false << false << false << "refused";
    }

    // Creates the file for the row, previews it and checks both recording lists and the navigator,
    // so an outcome also proves that the other ones didn't happen.
    void previewFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, inDownloads);
        QFETCH(bool, executable);
        QFETCH(bool, own);
        QFETCH(QString, outcome);
        // Taken before the call, so a refusal can be shown to have added no entry.
        const int popups = int(root()->stack().size());

        QTemporaryDir elsewhere;
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                  + QStringLiteral("/Downloads");
        QVERIFY(QDir().mkpath(downloads));
        const QString path = (inDownloads ? downloads : elsewhere.path()) + QLatin1Char('/') + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The same text goes into each file, whatever its name. "photo.png" still reaches the
        // gallery, so the choice of viewer doesn't rest on the content.
        f.write("plain text content\n");
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

        Global::previewFile(path, own);
        if (outcome == QLatin1String("refused")) {
            QVERIFY(m_opener.opened.isEmpty() && m_opener.shown.isEmpty());
            QCOMPARE(int(root()->stack().size()), popups);
        } else if (outcome == QLatin1String("opened")) {
            // The opener gets an absolute path; the folder view in the next branch gets the path
            // just as it was passed in.
            QCOMPARE(m_opener.opened, QStringList{QFileInfo(path).absoluteFilePath()});
            QVERIFY(m_opener.shown.isEmpty());
        } else if (outcome == QLatin1String("shown")) {
            QVERIFY(m_opener.opened.isEmpty());
            QCOMPARE(m_opener.shown, QStringList{path});
        } else {
            QVERIFY(m_opener.opened.isEmpty() && m_opener.shown.isEmpty());
            NavEntry *popup = root()->top();
            QCOMPARE(popup->kind(), NavEntry::Popup);
            QCOMPARE(prop(popup, "contentProperties").toMap().value(QStringLiteral("pageName")).toString(), outcome);
        }
        // Whatever the outcome, the loading indicator must not be left on.
        QVERIFY(!UI::instance()->loading());
        // Downloads outlives the row, unlike the temporary directory, so the file has to be
        // removed by hand.
        QFile::remove(path);
    }

    // A network share is never opened, not even for the user's own message.
    void previewFileRefusesNetworkPaths()
    {
        const int popups = int(root()->stack().size());
        // Four spellings of a remote file: backslashes, double slash, a file URL with a host, and
        // smb. Two are images and one a video, which an own file would otherwise show in a popup,
        // so the stack is checked along with the opener.
        for (const QString &path : {QStringLiteral("\\\\host\\share\\a.png"), QStringLiteral("//host/share/a.mp4"),
                                    QStringLiteral("file://host/share/a.pdf"), QStringLiteral("smb://host/a.png")}) {
            Global::previewFile(path, true);
            QVERIFY(m_opener.opened.isEmpty() && m_opener.shown.isEmpty());
            QCOMPARE(int(root()->stack().size()), popups);
        }
    }

    // Two cases around documents in Downloads: a link whose target lies outside is refused
    // outright, not even shown, and a document that no program accepts is shown in its folder.
    void previewFileFallsBackToTheFolder()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                  + QStringLiteral("/Downloads");
        QVERIFY(QDir().mkpath(downloads));
        // A link in the download folder that leads elsewhere is judged by its target.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("real.pdf"));
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.close();
        const QString link = downloads + QStringLiteral("/link.pdf");
        // QFile::link() doesn't overwrite, so a link left by an interrupted run would make the
        // next step fail.
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
        Global::previewFile(link);
        QVERIFY(m_opener.opened.isEmpty());
        QVERIFY(m_opener.shown.isEmpty());
        QFile::remove(link);

        // No program takes it: the folder opens instead.
        m_opener = FakeOpener();
        // Set after the reset, since a fresh FakeOpener accepts.
        m_opener.accept = false;
        const QString doc = downloads + QStringLiteral("/a.odt");
        QFile d(doc);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.close();
        Global::previewFile(doc);
        // The refused attempt is recorded too, which proves that opening was tried before the
        // folder was shown.
        QCOMPARE(m_opener.opened.size(), 1);
        QCOMPARE(m_opener.shown, QStringList{doc});
        QFile::remove(doc);
    }

    // Compares complete call sequences. Each new sound starts with "release", so the previous one
    // is dropped before loop mode, volume and source are set, and "play" comes last.
    void sounds()
    {
        QStringList &calls = m_soundCalls;
        VymSound::play(QStringLiteral("x.mp3")); // before initialize: nothing, no crash
        // VymSound takes ownership of the player and keeps it after this test, which is why the
        // log is a member and not a local list.
        VymSound::initialize(std::make_unique<FakePlayer>(&calls));

        VymSound::playAudioCall();
        QCOMPARE(calls, (QStringList{"release", "loop", "volume 1", "talk_call.mp3", "play"}));
        calls.clear();
        // The chime cuts the ring off and plays once.
        VymSound::playMessage();
        QCOMPARE(calls, (QStringList{"release", "once", "volume 1", "message.mp3", "play"}));
        calls.clear();
        // Without further arguments play() loops; the message chime above is the one that plays
        // once.
        VymSound::play(QStringLiteral("scan.mp3"));
        QVERIFY(calls.contains(QStringLiteral("loop")));
        calls.clear();
        VymSound::stop();
        QCOMPARE(calls, QStringList{"stop"});

        bool finished = false;
        VymSound::vibrate(60, [&finished] { finished = true; });
        // vibrate() must return before its callback runs, so the flag is checked straight after
        // the call.
        QVERIFY(!finished);
        // Needs KAVREL_SOURCE_DIR to point at the source tree. A missing sound is reported by its
        // file name.
        for (const char *file : {"message.mp3", "talk_call.mp3", "talk_video_call.mp3", "talk_cancel.mp3", "scan.mp3"})
            QVERIFY2(QFile::exists(qEnvironmentVariable("KAVREL_SOURCE_DIR") + "/assets/audio/" + file), file);
    }

    // The result is the file name and line of the first frame, then the time, then the message. In
    // "info.dart:17:9" the 17 is the line and the 9 the column, which is dropped. The colon after
    // "C" in the Windows path must not be taken for the one before the line number. Without a
    // usable frame only the time and message remain.
    void consoleLine_data()
    {
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("expected");
        QTest::newRow("qml stack") << "onClicked@qrc:/Kavrel/Core/ChatPage.qml:42\nexpr@qrc:/X.qml:1"
                                   << "ChatPage.qml(42)[2024-05-06 07:08:09.010] boom";
        QTest::newRow("file:line:column") << "#0  build (package:app/pages/info.dart:17:9)"
                                          << "info.dart(17)[2024-05-06 07:08:09.010] boom";
        QTest::newRow("windows path") << "C:\\src\\Main.cpp:7"
                                      << "Main.cpp(7)[2024-05-06 07:08:09.010] boom";
        QTest::newRow("unparsable") << "no frames here"
                                    << "[2024-05-06 07:08:09.010] boom";
        QTest::newRow("empty") << ""
                               << "[2024-05-06 07:08:09.010] boom";
    }

    void consoleLine()
    {
        QFETCH(QString, trace);
        QFETCH(QString, expected);
        // The last argument is 10 milliseconds, which must be padded to ".010".
        const QDateTime at(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
        QCOMPARE(Console::formatTraceLine(trace, QStringLiteral("boom"), at), expected);
    }

    // Each setLocaleValue() stores the locale and runs one round of the page listeners. The second
    // listener removes the first during round one, so the counts go from a = 1, b = 1 to a = 1, b
    // = 2.
    void languageChangeRerunsPageListeners()
    {
        AppNotifier *n = AppNotifier::instance();
        int a = 0, b = 0;
        const int first = n->addPageListener([&a] { ++a; });
        n->addPageListener([&b, n, first] {
            ++b;
            // Removing during a round takes effect from the next one.
            n->removePageListener(first);
        });
        n->setLocaleValue(QStringLiteral("zh_CN"));
        QCOMPARE(LocalStorage::get(QStringLiteral("locale")).toString(), QStringLiteral("zh_CN"));
        QCOMPARE(n->locale(), QStringLiteral("zh_CN"));
        QCOMPARE(a, 1);
        QCOMPARE(b, 1);
        // An empty locale is stored as it is and starts a round like any other value.
        n->setLocaleValue(QString());
        QCOMPARE(LocalStorage::get(QStringLiteral("locale")).toString(), QString());
        QCOMPARE(a, 1);
        QCOMPARE(b, 2);

        // A theme name that isn't known leaves "default" in force.
        n->setThemeName(QStringLiteral("midnight"));
        QCOMPARE(n->theme(), QStringLiteral("default"));
        n->setThemeName(QStringLiteral("white"));
        QCOMPARE(n->theme(), QStringLiteral("white"));
    }

    // Only the change to Resumed calls the handler. Inactive, Hidden and Paused each have to leave
    // the app marked as not in the foreground.
    void lifecycle()
    {
        int resumes = 0;
        Startup::setResumeHandler([&resumes] { ++resumes; });
        AppLifecycle *life = AppLifecycle::instance();
        life->handle(AppLifecycle::Resumed);
        QVERIFY(Global::instance()->isForeground());
        QCOMPARE(resumes, 1);
        life->handle(AppLifecycle::Resumed); // repeated: nothing
        QCOMPARE(resumes, 1);
        life->handle(AppLifecycle::Inactive);
        QVERIFY(!Global::instance()->isForeground());
        // Set by hand so that Hidden has something to clear; after Inactive the flag was already
        // false.
        Global::instance()->setForeground(true);
        life->handle(AppLifecycle::Hidden);
        QVERIFY(!Global::instance()->isForeground());
        life->handle(AppLifecycle::Paused);
        QVERIFY(!Global::instance()->isForeground());
        // The handler refers to the local counter, so it must be gone before this function
        // returns.
        Startup::setResumeHandler({});
    }

    // Removing the stored id first forces a new one. The second call and the system info must then
    // give the same id.
    void deviceIdIsKept()
    {
        LocalStorage::remove(QStringLiteral("device_uuid"));
        const QString first = Global::uuid();
        // fromString() gives a null UUID for malformed text, so this checks that the id is well
        // formed.
        QCOMPARE(QUuid::fromString(first).isNull(), false);
        QCOMPARE(Global::uuid(), first);
        Global::initSystemInfo();
        const QVariantMap info = Global::instance()->systemInfo().toMap();
        QCOMPARE(info.value(QStringLiteral("device_uuid")).toString(), first);
        QCOMPARE(info.value(QStringLiteral("system")).toString(), QStringLiteral("windows"));
        // A QVariantMap returns its keys sorted, so the list is in alphabetical order. It is
        // compared as a whole: a new key in the system info has to be added here as well.
        QCOMPARE(info.keys(),
                 (QStringList{"app_build", "app_version", "device_name", "device_uuid", "system", "system_version"}));
    }

    // An expired session signs the user out and leaves the login page as the only entry, whatever
    // was open before.
    void sessionEndOpensLogin()
    {
        Global::instance()->setUserInfo(UserInfo::fromJson({{QStringLiteral("username"), QStringLiteral("u")}}));
        UiRequestFeedback feedback;
        // A dialog is left open on purpose: it has to vanish with the rest of the stack and must
        // not stay above the login page.
        UI::dialog(QStringLiteral("over everything"));
        QCoro::waitFor(feedback.sessionExpired());
        QVERIFY(!Global::instance()->isLogin());
        QCOMPARE(root()->names(), QStringList{"/pages/login"});
        QCOMPARE(root()->top()->transition(), int(PageTransition::FullScreenDialog));
        QCOMPARE(AppRouter::pathList(), QStringList{"/pages/login"});
    }

    // The QML side: the root view draws the navigators, the page area opens pages and
    // dialogs appear over everything.
    void rootView()
    {
        registerCoreTypesOnce();
        // init() left the user signed out, so the sign-in comes first and the router is then set
        // up again; the initial route now leads to the home frame.
        Global::instance()->setUserInfo(UserInfo::fromJson({{QStringLiteral("username"), QStringLiteral("u")}}));
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();

        QQmlApplicationEngine engine;
        auto *window = viewtest::loadRootView(&engine);
        QVERIFY(window);
        window->show();

        // Finds items in the window whose property has the given value. The tests count the hits:
        // 1 means the view is drawn, 0 that it has gone.
        const auto itemsWith = [window](const char *property, const QVariant &value) {
            return viewtest::withProperty(window->contentItem(), property, value);
        };

        // Signed in, "/" is the home frame, whose page area starts at "/default".
        QVERIFY(AppRouter::innerNavigator());
        QCOMPARE(AppRouter::innerNavigator()->names(), QStringList{"/default"});
        QCOMPARE(AppRouter::pathList(), (QStringList{"/", "/default"}));

        AppRouter::navigateTo(QStringLiteral("/pages/info"), {.params = {{QStringLiteral("user_id"), "7"}}});
        // Views are created and removed while the event loop runs, so these checks retry until the
        // count is right.
        QTRY_COMPARE(itemsWith("pageName", QStringLiteral("InfoPage")).size(), 1);

        UI::confirm(QStringLiteral("Delete it?"), {});
        QTRY_COMPARE(itemsWith("message", QStringLiteral("Delete it?")).size(), 1);
        root()->top()->trigger(QStringLiteral("cancel"));
        QTRY_COMPARE(itemsWith("message", QStringLiteral("Delete it?")).size(), 0);

        // "Clear pages": the page closes and its view goes.
        AppRouter::clear();
        QTRY_COMPARE(itemsWith("pageName", QStringLiteral("InfoPage")).size(), 0);
        QCOMPARE(AppRouter::innerNavigator()->names(), QStringList{"/default"});

        // Logout: the login page replaces the home frame, and the page area leaves the router.
        Global::instance()->setUserInfo(UserInfo());
        // Clears the root navigator's stack rather than the page area's, so the home frame goes
        // and takes the inner navigator with it.
        AppRouter::navigateTo(QStringLiteral("/pages/login"), {.clearStack = true, .navigator = root()});
        QTRY_VERIFY(!AppRouter::innerNavigator());
        QCOMPARE(AppRouter::pathList(), QStringList{"/pages/login"});
    }

    // The keys of the entry on top: Escape answers as its cancel or close button would,
    // Enter or Return as a dialog's confirm button; a click outside closes only an entry
    // that allows it. With the focus in a field of the page beneath, the entry takes the
    // keys all the same (the field gets neither them nor a line break) and the field gets
    // its focus back when the entry goes.
    void keysAndOutsideClicks_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("fieldBeneath");
        QTest::addColumn<QString>("answer"); // "cancel", "confirm", "closed" or "" (stays)
        struct Row
        {
            // Plain C strings keep the table below compact; they become QStrings when the rows are
            // added.
            const char *tag, *entry, *input;
            bool fieldBeneath;
            const char *answer;
        };
        // "closed" means the entry goes without a callback having run. Escape leaves a one-button
        // dialog open because it has no cancel answer, and Return does nothing to a sheet or
        // pop-up, which have no confirm button. Of the entries clicked outside, only the action
        // sheet closes.
        const Row rows[] = {
            {"confirmation, Escape", "confirm", "escape", false, "cancel"},
            {"confirmation, Enter", "confirm", "enter", false, "confirm"},
            {"confirmation, Return", "confirm", "return", false, "confirm"},
            {"confirmation over a field, Escape", "confirm", "escape", true, "cancel"},
            {"confirmation over a field, Return", "confirm", "return", true, "confirm"},
            {"one-button dialog, Escape", "dialog", "escape", false, ""},
            {"one-button dialog, Return", "dialog", "return", false, "confirm"},
            {"action sheet, Escape", "sheet", "escape", false, "closed"},
            {"action sheet, Return", "sheet", "return", false, ""},
            {"search pop-up, Escape", "popup", "escape", false, "closed"},
            {"search pop-up over a field, Escape", "popup", "escape", true, "closed"},
            {"search pop-up, Return", "popup", "return", false, ""},
            {"confirmation, click outside", "confirm", "outside", false, ""},
            {"search pop-up, click outside", "popup", "outside", false, ""},
            {"action sheet, click outside", "sheet", "outside", false, "closed"},
        };
        for (const Row &r : rows)
            QTest::newRow(r.tag) << QString::fromLatin1(r.entry) << QString::fromLatin1(r.input) << r.fieldBeneath
                                 << QString::fromLatin1(r.answer);
    }

    // Opens the entry for the row, waits until it has arrived, sends one key or click, and then
    // checks the callback, the task and, if there is one, the field beneath.
    void keysAndOutsideClicks()
    {
        QFETCH(QString, entry);
        QFETCH(QString, input);
        QFETCH(bool, fieldBeneath);
        QFETCH(QString, answer);
        registerCoreTypesOnce();
        QQmlApplicationEngine engine;
        auto *window = viewtest::loadRootView(&engine);
        QVERIFY(window);
        // A fixed size keeps the click at (3, 3) in the outer corner of the window, beside the
        // entry.
        window->resize(500, 500);
        // Key events need an active window, so the test waits for that before going on.
        QVERIFY(viewtest::showWindow(window, viewtest::Focus::WaitActive));

        // A multi-line field, as the composer is: it would take Return for a line break.
        std::unique_ptr<QQuickItem> field;
        if (fieldBeneath) {
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nTextEdit { width: 200; height: 40 }", QUrl());
            field.reset(qobject_cast<QQuickItem *>(component.create()));
            QVERIFY(field);
            field->setParentItem(window->contentItem());
            field->forceActiveFocus();
            // Without this, the later check that the field lost its focus would prove nothing.
            QVERIFY(field->hasActiveFocus());
        }

        // Stays empty unless a callback runs, so it also shows that a key was swallowed without an
        // answer.
        QString answered;
        // Only the sheet and the pop-up return a result worth awaiting, and a row opens just one
        // of them; the optionals stay empty otherwise.
        std::optional<QCoro::Task<QVariant>> task;
        std::optional<QCoro::Task<std::optional<ActionSheetChoice>>> sheet;
        if (entry == QLatin1String("confirm")) {
            ConfirmOptions o;
            o.onCancel = [&answered] { answered = QStringLiteral("cancel"); };
            UI::confirm(QStringLiteral("Delete it?"), [&answered] { answered = QStringLiteral("confirm"); }, o);
        } else if (entry == QLatin1String("dialog")) {
            UI::dialog(QStringLiteral("Saved"), QStringLiteral("OK"), [&answered] { answered = QStringLiteral("confirm"); });
        } else if (entry == QLatin1String("sheet")) {
            sheet = UI::showActionSheet({ActionSheetItem{QStringLiteral("Album"), 0, {}, {}}});
        } else {
            task = UI::fullScreenPopup(QStringLiteral("SearchPage"));
        }
        NavEntry *top = root()->top();
        QVERIFY(top->kind() != NavEntry::Page);
        // Becomes null when the entry is deleted, so the checks below can ask about it however far
        // its closing has got.
        QPointer<NavEntry> opened = top;
        // Arrived and drawn.
        QTRY_VERIFY(top->entered());
        if (fieldBeneath)
            QTRY_VERIFY(!field->hasActiveFocus());

        if (input == QLatin1String("escape"))
            QTest::keyClick(window, Qt::Key_Escape);
        else if (input == QLatin1String("enter"))
            QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
        else if (input == QLatin1String("return"))
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(3, 3));

        if (!answer.isEmpty()) {
            // Closing runs in stages, and the test may look at any of them: the entry is leaving,
            // is off the stack, or is already deleted.
            QTRY_VERIFY(!opened || opened->leaving() || !root()->stack().contains(opened.data()));
            if (answer != QLatin1String("closed"))
                QCOMPARE(answered, answer);
            if (task)
                QCOMPARE(QCoro::waitFor(*task), QVariant());
            if (sheet)
                QVERIFY(!QCoro::waitFor(*sheet));
        } else {
            // Keys and clicks are handled as they arrive: had they closed it, it would be leaving.
            QVERIFY(opened && !opened->leaving());
            QCOMPARE(root()->top(), opened.data());
            QCOMPARE(answered, QString());
            // Nothing has closed it so far, so the test does; the pop-up's task can then end and
            // the field can get its focus back.
            opened->close();
            if (task)
                QCoro::waitFor(*task);
        }
        if (fieldBeneath) {
            // Empty text shows that Return put no line break into the field while the entry was
            // up.
            QCOMPARE(field->property("text").toString(), QString());
            QTRY_VERIFY(field->hasActiveFocus());
        }
    }
};

QTEST_MAIN(TstUi)
#include "tst_ui.moc"
