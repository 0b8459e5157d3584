// The QR views in the real root view against the local service: alice saves her QR
// card, bob's scanner reads that picture from the album and opens alice's profile
// route, a web code asks before the browser opens, and the QR popup shows a plain
// message for text no code can hold. With KAVREL_SCREENSHOT_DIR set, each step leaves
// a picture of the window there.
#include "SignInFixture.h"

#include "core/AppWindowListener.h"
#include "messaging/ChatListModel.h"
#include "messaging/FileAction.h"
#include "messaging/ImMessageAction.h"
#include "account/qr/QrCodec.h"
#include "account/qr/QrCodes_p.h"
#include "account/qr/QrPicture_p.h"
#include "account/qr/QrResultAction.h"
#include "shell/frame/ShellPages.h"
#include "messaging/SystemAction.h"
#include "ViewSupport.h"
#include "core/WindowControl.h"
#include "core/ScenePictures.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Drives one root view through slots that lean on one another, so their declared order, in which
// Qt Test runs them, matters. Fakes for the gallery, the opener and the file dialogs are installed
// before the window loads; the slots steer them through fields such as failWith and answer and
// read back what they recorded. The picture alice saves is what bob's scanner later reads, and
// saveFailures and textModeShowsTheCard carry on from the page the slot before them left open. The
// slots click items found by objectName, then wait for a toast, a route or an item to show the
// result.
Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

using namespace signin;

namespace {

// The desktop's gallery in a folder of the test's own.
class RecordingGallery : public PictureGallery
{
public:
    QTemporaryDir folder;
    // A set failWith answers at once with that message and touches neither the disk nor saved.
    // Otherwise the real desktop gallery writes the file below the temporary folder, and its path
    // is kept so that a slot can decode the picture afterwards.
    SavedPicture saveImage(const QByteArray &png, const QString &name) override
    {
        if (!failWith.isEmpty())
            return {.isSuccess = false, .errorMessage = failWith};
        SavedPicture answer =
            DesktopPictureGallery(folder.filePath(QStringLiteral("Pictures/Kavrel"))).saveImage(png, name);
        saved << answer.filePath;
        return answer;
    }
    QStringList saved;
    QString failWith;
};

// Closes both ways to album access: it is not granted beforehand, and the request is answered with
// a refusal.
class Refusing : public StoragePermission
{
public:
    bool granted() override { return false; }
    bool shouldShowRationale() override { return false; }
    QCoro::Task<bool> request() override { co_return false; }
};

// Records addresses in place of starting a browser, so an opening can be checked by its exact text
// and count.
class FakeOpener : public SystemOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url.toString();
        return true;
    }
    void showInFolder(const QString &) override {}
    QStringList opened;
};

class FakeDialogs : public FileDialogs
{
public:
    // Completes without waiting for a user, so answer has to be set before the click that opens
    // the dialog.
    QCoro::Task<QStringList> openFiles(QString, bool) override { co_return answer; }
    QCoro::Task<QString> saveFile(QString) override { co_return QString(); }
    QStringList answer;
};

} // namespace

class TstQrView : public QObject
{
    Q_OBJECT

private:
    SignInWorld w;
    QQmlApplicationEngine *m_engine = nullptr;
    QQuickWindow *m_window = nullptr;
    RecordingGallery m_gallery;
    FakeOpener m_opener;
    FakeDialogs m_dialogs;
    QTemporaryDir m_dir;
    // Path of the picture alice saved, set by aliceSavesHerCard and read by
    // bobScansAliceFromTheAlbum. The file lies in m_gallery's temporary folder, which lasts as
    // long as this object.
    QString m_cardPicture;

    // Searches the live item tree from the window's content item at each call. A null result means
    // that no such item exists now, which is how the slots check that a page or an avatar is gone.
    QQuickItem *find(const QString &objectName) const
    {
        return viewtest::firstNamed(m_window->contentItem(), objectName);
    }

    // Polls for up to 5 seconds until the top entry has entered. The top is read anew at each
    // poll, so a page that replaces another in the meantime is the one judged. A null navigator
    // ends in false. Slots call this before clicking, as an item still in transition may not be
    // where the click lands.
    static bool settled(Navigator *navigator)
    {
        return QTest::qWaitFor(
            [navigator] {
                NavEntry *top = navigator ? navigator->top() : nullptr;
                return top && top->entered();
            },
            5000);
    }

    // Presses the item's centre in scene coordinates: an item 100 by 40 is hit at its own point
    // (50, 20). True means just that the click was sent, so callers wait for its effect. A null
    // item gives false, which lets a caller wrap find() directly and fail without a crash.
    bool click(QQuickItem *item)
    {
        if (!item)
            return false;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KAVREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(300); // transitions end
        // The folder has to exist already, as saving does not create it; a picture that cannot be
        // written fails the test.
        QVERIFY(m_window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }

    // Leaves the client fully signed in as the given account, logging out first if somebody is
    // signed in, as when bob follows alice. The login's own answer is not enough to go on: the
    // inner navigator and the Normal status arrive later and are waited for, up to 15 seconds
    // each.
    void signInAs(const QString &account, const QString &userId)
    {
        if (Global::instance()->isLogin())
            QVERIFY(QCoro::waitFor(UserAction::logout()));
        LoginForm form{.username = account, .password = kPassword};
        QVERIFY(QCoro::waitFor(Account::submitLogin(form)));
        QTRY_VERIFY_WITH_TIMEOUT(AppRouter::innerNavigator() != nullptr, 15000);
        QCOMPARE(UserAction::info().id, userId);
        QTRY_COMPARE_WITH_TIMEOUT(Global::instance()->appStatus(), Global::Normal, 15000);
    }

    // Needs a signed-in client: the inner navigator is used without a null check, and signInAs is
    // what waits for it to exist.
    NavEntry *innerTop() const { return AppRouter::innerNavigator()->top(); }

private slots:
    void initTestCase()
    {
        QVERIFY(w.start());
        QCoro::waitFor(SystemAction::init());
        QCoro::waitFor(ImMessageAction::init());
        Shell::registerPages();
        Shell::setChatList(ChatListModel::instance());
        Account::registerPages();
        PictureGallery::set(&m_gallery);
        SystemOpener::set(&m_opener);
        FileDialogs::set(&m_dialogs);
        // The listener gets its control before the root view loads, and the control gets its
        // window afterwards, when there is one.
        auto *control = new QtWindowControl;
        AppWindowListener::getInstance()->init(control);

        m_engine = new QQmlApplicationEngine(this);
        m_window = viewtest::loadRootView(m_engine);
        QVERIFY(m_window);
        control->attach(m_window);
        QVERIFY(viewtest::showWindow(m_window, viewtest::Focus::Ask));
    }

    void cleanupTestCase()
    {
        // The fakes are members of this object, so the global pointers to them are dropped before
        // it goes.
        PictureGallery::set(nullptr);
        SystemOpener::set(nullptr);
        FileDialogs::set(nullptr);
        // saveFailures resets this itself, but a failed check there returns before that line, and
        // its permission object is a local.
        StoragePermission::set(nullptr);
        // The engine goes while the service still runs, so no view outlives the service it talks
        // to. Deleting it also takes it off this object's children, so it is not deleted twice.
        delete m_engine;
        m_engine = nullptr;
        ScenePictures::release();
        w.stop();
    }

    void init()
    {
        viewtest::failOnViewWarnings();
        // Clears the toast of the slot or data row before. Otherwise a wait for "Save succeeded",
        // which several steps expect, could be met by the old text before the new save has ended.
        UI::showToast(QString());
    }

    // Alice's card shows her name and code; the saved picture reads back as her code.
    void aliceSavesHerCard()
    {
        signInAs(QStringLiteral("alice"), QStringLiteral("1"));
        AppRouter::navigateTo(QStringLiteral("/pages/my_qr"));
        QTRY_VERIFY(find(QStringLiteral("MyQRPage")));
        QVERIFY(settled(AppRouter::innerNavigator()));
        QTRY_COMPARE(find(QStringLiteral("qrName"))->property("text").toString(), QStringLiteral("Alice Chen"));
        QVERIFY(find(QStringLiteral("qrSymbol")));
        // No avatar: nothing over the symbol's centre.
        QVERIFY(!find(QStringLiteral("qrCentreAvatar")));
        screenshot(QStringLiteral("1-alice-qr-card"));

        QVERIFY(click(find(QStringLiteral("saveButton"))));
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Save succeeded"));
        // Checked without a wait: by the time the toast shows, the mask must already be gone.
        QVERIFY(!UI::instance()->loading());
        QCOMPARE(m_gallery.saved.size(), 1);
        m_cardPicture = m_gallery.saved.first();
        // Decodes the file that was written, not the window, so the check covers the whole way
        // from the card to the disk.
        const QImage saved(m_cardPicture);
        QVERIFY(!saved.isNull());
        const QList<ScannedCode> codes = QrCodec::read(saved);
        QCOMPARE(codes.size(), 1);
        QCOMPARE(codes.first().text, Qr::userCode(QStringLiteral("1")));
        screenshot(QStringLiteral("2-alice-card-saved"));

        // Another record (another sign-in, a new avatar) redraws the card.
        QQuickItem *page = find(QStringLiteral("MyQRPage"));
        // Kept to put alice's own record back at the end of the slot.
        const UserInfo alice = Global::instance()->userInfo();
        UserInfo other = alice;
        other.id = QStringLiteral("u_9");
        // The markup in the name must reach the label's text unchanged.
        other.name = QStringLiteral("Someone <b>Else</b>");
        // The avatar has to be set for the centre item to appear; the slot does not wait for its
        // picture to load.
        other.avatar = QStringLiteral("https://127.0.0.1:1/none.png");
        Global::instance()->setUserInfo(other);
        // The same page object is asked again without being reopened, so the new code must come
        // from the page following the user record.
        QTRY_COMPARE(page->property("code").toString(), Qr::userCode(QStringLiteral("u_9")));
        QCOMPARE(find(QStringLiteral("qrName"))->property("text").toString(), QStringLiteral("Someone <b>Else</b>"));
        QCOMPARE(find(QStringLiteral("qrSymbol"))->property("text").toString(), Qr::userCode(QStringLiteral("u_9")));
        QVERIFY(find(QStringLiteral("qrCentreAvatar")));
        Global::instance()->setUserInfo(alice);
        QTRY_VERIFY(!find(QStringLiteral("qrCentreAvatar")));
    }

    // Every other end of "Save Picture" is one toast, and the mask goes.
    void saveFailures()
    {
        // The card page is still open from aliceSavesHerCard, so nothing is opened here.
        QTRY_VERIFY(find(QStringLiteral("MyQRPage")));
        m_gallery.failWith = QStringLiteral("disk full");
        QVERIFY(click(find(QStringLiteral("saveButton"))));
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Save failed:disk full"));
        QVERIFY(!UI::instance()->loading());
        m_gallery.failWith.clear();

        // A local object, so the pointer set on the next line has to be cleared before the slot
        // ends.
        Refusing refusing;
        StoragePermission::set(&refusing);
        UI::showToast(QString());
        QVERIFY(click(find(QStringLiteral("saveButton"))));
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("No album access permission"));
        StoragePermission::set(nullptr);
        QVERIFY(!UI::instance()->loading());
        // Still the one picture from aliceSavesHerCard: neither the failed nor the refused attempt
        // added another.
        QCOMPARE(m_gallery.saved.size(), 1);
    }

    // Bob picks alice's saved card from the album: her profile route opens in the
    // scanner's place, her id an encoded parameter.
    void bobScansAliceFromTheAlbum()
    {
        QVERIFY(!m_cardPicture.isEmpty());
        signInAs(QStringLiteral("bob"), QStringLiteral("2"));
        AppRouter::navigateTo(QStringLiteral("/pages/scan?mode=all&onlyFromCamera=false"));
        QTRY_VERIFY(find(QStringLiteral("ScanPage")));
        QVERIFY(settled(AppRouter::innerNavigator()));
        QVERIFY(find(QStringLiteral("scanMyQr")));
        QVERIFY(find(QStringLiteral("scanTab1")));
        screenshot(QStringLiteral("3-bob-scanner"));

        // The dialog hands over this path as if bob had picked it, so it is set before the album
        // button is clicked.
        m_dialogs.answer = {m_cardPicture};
        QVERIFY(click(find(QStringLiteral("scanAlbum"))));
        QTRY_COMPARE(innerTop()->path(), QStringLiteral("/pages/info"));
        // Parameter values are lists of strings, so a single id is a list of one. The name checked
        // next keeps the query, while the path above leaves it out.
        QCOMPARE(innerTop()->params(), (QVariantMap{{"user_id", QStringList{"1"}}}));
        QCOMPARE(innerTop()->name(), QStringLiteral("/pages/info?user_id=1"));
        // The scanner must be gone and not just covered, as the profile route takes its place.
        QTRY_VERIFY(!find(QStringLiteral("ScanPage")));
        screenshot(QStringLiteral("4-bob-opened-alice-profile-route"));
    }

    // A web code in the album is shown first; the browser opens only on "Open".
    void webCodeAsksFirst()
    {
        const QString link = QStringLiteral("https://example.com/kavrel?from=qr");
        const QString file = m_dir.filePath(QStringLiteral("link.png"));
        QVERIFY(QrCodec::render(QrCodec::encode(link), 8).save(file));
        // Drops the routes the last slot left, so that the scanner found next is a new one.
        AppRouter::clear();
        AppRouter::navigateTo(QStringLiteral("/pages/scan?mode=all&onlyFromCamera=false"));
        QTRY_VERIFY(find(QStringLiteral("ScanPage")));
        QVERIFY(settled(AppRouter::innerNavigator()));

        // Makes the later emptiness check speak for this scan alone.
        m_opener.opened.clear();
        m_dialogs.answer = {file};
        QVERIFY(click(find(QStringLiteral("scanAlbum"))));
        // The question opens on the root navigator, above the inner one that holds the scanner.
        QTRY_COMPARE(AppRouter::rootNavigator()->top()->kind(), NavEntry::Dialog);
        QCOMPARE(AppRouter::rootNavigator()->top()->properties().value(QStringLiteral("message")).toString(), link);
        QVERIFY(settled(AppRouter::rootNavigator()));
        screenshot(QStringLiteral("5-https-code-asks-first"));
        QVERIFY(m_opener.opened.isEmpty());
        AppRouter::rootNavigator()->top()->trigger(QStringLiteral("confirm"));
        // Comparing the whole list also shows that the link was opened once and unchanged.
        QTRY_COMPARE(m_opener.opened, QStringList{link});
        // The scanner stays open below the dialog, and textModeShowsTheCard goes on with it.
        QVERIFY(find(QStringLiteral("ScanPage")));
    }

    // On "Text mode" a code only shows: the card rises with the text and copies it.
    void textModeShowsTheCard()
    {
        QTRY_VERIFY(find(QStringLiteral("ScanPage")));
        const QString text = QStringLiteral("会议室 3 的白板 / whiteboard in room 3");
        const QString file = m_dir.filePath(QStringLiteral("text.png"));
        QVERIFY(QrCodec::render(QrCodec::encode(text), 8).save(file));
        // The mode is switched before the picture is picked, since it decides what happens to the
        // code that is read.
        QVERIFY(click(find(QStringLiteral("scanTab1"))));
        m_dialogs.answer = {file};
        QVERIFY(click(find(QStringLiteral("scanAlbum"))));
        QTRY_VERIFY(find(QStringLiteral("scanResultText")));
        QCOMPARE(find(QStringLiteral("scanResultText"))->property("text").toString(), text);
        QQuickItem *card = find(QStringLiteral("scanResultCard"));
        // The card counts as raised when its top edge is above the page's middle: on a page 760
        // high, y must fall below 380. The same item slides down again later, so the pointer stays
        // usable for the opposite check.
        QTRY_VERIFY(card->y() < find(QStringLiteral("ScanPage"))->height() / 2);
        screenshot(QStringLiteral("5b-text-mode-result-card"));
        QVERIFY(click(find(QStringLiteral("scanCopy"))));
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Copy succeeded"));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // Back to "Normal mode": the card goes down again.
        QVERIFY(click(find(QStringLiteral("scanTab0"))));
        QTRY_VERIFY(card->y() > find(QStringLiteral("ScanPage"))->height() / 2);
        // Showing the text must not have moved the scanner to another route.
        QCOMPARE(innerTop()->path(), QStringLiteral("/pages/scan"));
    }

    // The popup of any text: Chinese makes a code; text too long for one shows a plain
    // message and nothing to save.
    void makeQrPopup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("Chinese") << QStringLiteral("你好，Kavrel！") << true;
        // Each of the 3000 characters takes three bytes in UTF-8, so the text is 9000 bytes, while
        // the largest QR code holds 2953.
        QTest::newRow("too long") << QString(3000, QChar(0x4E2D)) << false;
        QTest::newRow("empty selection") << QString() << false;
    }

    void makeQrPopup()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);

        // Opens the popup on the root navigator, which is why settled() is asked about that one.
        QrCodes::create(nullptr, nullptr)->showMakeQr(text);
        QTRY_VERIFY(find(QStringLiteral("MakeQrPage")));
        QVERIFY(settled(AppRouter::rootNavigator()));
        // Symbol and error exclude each other: valid text shows the first and enables saving,
        // other text shows the second and disables it.
        QCOMPARE(find(QStringLiteral("qrSymbol")) != nullptr, valid);
        QCOMPARE(find(QStringLiteral("qrError")) != nullptr, !valid);
        QCOMPARE(find(QStringLiteral("saveButton"))->property("disable").toBool(), !valid);
        // The row's tag becomes part of the file name with its spaces replaced, so "too long"
        // gives 6-make-qr-too-long.
        screenshot(QStringLiteral("6-make-qr-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        if (valid) {
            QVERIFY(click(find(QStringLiteral("saveButton"))));
            QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Save succeeded"));
            // The list of saved pictures grows across slots, so the newest is its last entry.
            const QList<ScannedCode> codes = QrCodec::read(QImage(m_gallery.saved.last()));
            QCOMPARE(codes.size(), 1);
            QCOMPARE(codes.first().text, text);
        }
        // Closing and waiting for the page to go lets the next row find its own popup and not this
        // one.
        QVERIFY(click(find(QStringLiteral("closeButton"))));
        QTRY_VERIFY(!find(QStringLiteral("MakeQrPage")));
    }

    void wifiDialogLoads()
    {
        // The values are handed over already split, so the semicolon in the password and the
        // markup in the name must show as they are.
        QrResultAction::wifiResult(QStringLiteral("Lobby <b>5G</b>"), QStringLiteral("p;w"), WifiDetails::Wpa);
        QTRY_VERIFY(find(QStringLiteral("wifiName")));
        QCOMPARE(find(QStringLiteral("wifiName"))->property("text").toString(), QStringLiteral("Lobby <b>5G</b>"));
        QCOMPARE(find(QStringLiteral("wifiPassword"))->property("text").toString(), QStringLiteral("p;w"));
        QVERIFY(settled(AppRouter::rootNavigator()));
        screenshot(QStringLiteral("7-wifi-dialog"));
        // Answers the dialog by its action's name, without a click; here the attempt to connect
        // ends in the failure toast.
        AppRouter::rootNavigator()->top()->trigger(QStringLiteral("confirm"));
        QTRY_COMPARE(UI::instance()->toastText(), QStringLiteral("Connect failed"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Closing the window must not ask the application to quit while a slot is still waiting on
    // events.
    QApplication::setQuitOnLastWindowClosed(false);
    TstQrView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qr_view.moc"
