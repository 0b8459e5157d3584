// QR codes without views: what a scanned text opens, WiFi codes, the writer and reader
// round trip, and the scanner's state driven by still pictures instead of a camera.
#include "core/AppRouter.h"
#include "core/Config.h"
#include "messaging/FileAction.h"
#include "account/qr/FrameSource_p.h"
#include "core/Global.h"
#include "core/Navigator.h"
#include "account/qr/QrCodec.h"
#include "account/qr/QrCodes_p.h"
#include "account/qr/QrResultAction.h"
#include "account/qr/ScanPageState_p.h"
#include "core/UI.h"

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

const QString kBase = QStringLiteral("https://kavrel.test/qr/");

// Records each URL instead of launching a browser, so a test can prove both that a link was opened
// and that nothing was opened before the user agreed.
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

// Stands in for the system's WiFi. The test picks the outcome through answer and throws, and
// init() puts both back to the succeeding case before the next test.
class FakeJoiner : public WifiJoiner
{
public:
    QCoro::Task<bool> join(QString ssid, std::optional<QString> password, Security security) override
    {
        // Recorded before the throw, so a failing attempt is counted too. A missing password
        // becomes an invalid QVariant, which keeps it distinct from an empty one.
        calls << QVariantList{ssid, password ? QVariant(*password) : QVariant(), int(security)};
        // Thrown inside a coroutine body, so the exception is held in the task and reaches the
        // caller when it awaits the result, not at the call to join().
        if (throws)
            throw std::runtime_error("no radio");
        co_return answer;
    }
    QList<QVariantList> calls;
    bool answer = true;
    bool throws = false;
};

// Pictures handed in by the test instead of a camera's.
class StillFrames : public FrameSource
{
public:
    using FrameSource::FrameSource;
    void start() override { setActive(true); }
    void stop() override { setActive(false); }
    bool isActive() const override { return m_active; }
    void setZoom(qreal zoom) override { zooms << zoom; }
    // Emits whether or not the source is active. Dropping a picture that comes at the wrong moment
    // is therefore left to the scanner's state, which is what the tests of busy() rely on.
    void feed(const QImage &image) { emit frame(image); }
    QList<qreal> zooms;
    int starts = 0;

private:
    void setActive(bool on)
    {
        // Counts every start request, even when already active, while activeChanged() fires on a
        // real change only. captureWithoutTextResumes() needs the count to see a restart that
        // isActive() alone would not reveal.
        if (on)
            ++starts;
        if (on != m_active) {
            m_active = on;
            emit activeChanged();
        }
    }
    bool m_active = false;
};

// Storage permission that is not granted at first, so requestStorage() has to go through asking.
// rationale decides whether our own dialog comes first, answer is what the system question
// returns, and requests counts how often that question was put.
class AskingPermission : public StoragePermission
{
public:
    bool granted() override { return false; }
    bool shouldShowRationale() override { return rationale; }
    QCoro::Task<bool> request() override
    {
        ++requests;
        co_return answer;
    }
    bool rationale = true;
    bool answer = true;
    int requests = 0;
};

// File dialogs that answer at once with preset paths. An empty answer plays the part of a
// cancelled dialog. filters keeps growing through the run because init() does not clear it, so
// compare against its last element.
class FakeDialogs : public FileDialogs
{
public:
    QCoro::Task<QStringList> openFiles(QString filter, bool) override
    {
        filters << filter;
        co_return answer;
    }
    QCoro::Task<QString> saveFile(QString) override { co_return QString(); }
    QStringList answer;
    QStringList filters;
};

// Builds a scan result straight from text, with the WiFi part parsed by the real codec. It lets a
// test hand over several codes, or a code with empty text, which picture() cannot do because the
// encoder refuses empty text.
ScannedCode code(const QString &text)
{
    return {text, QrCodec::parseWifi(text)};
}

// Draws a real symbol, so a test that feeds it goes through encoder and reader as well. The text
// must fit a symbol: for one that does not, encode() gives an invalid matrix and render() a null
// image.
QImage picture(const QString &text)
{
    return QrCodec::render(QrCodec::encode(text), 6);
}

// Looks the entry up anew on each call, because navigation and dialogs change what is on top.
// Don't keep the pointer across a step that may close the page.
NavEntry *rootTop()
{
    return AppRouter::rootNavigator()->top();
}

} // namespace

// Qt Test runs the private slots on one object, so the fakes are shared between tests and init()
// has to clear what they recorded. Helpers must stay outside the slots section, or they would be
// run as tests. A slot named with the suffix _data supplies the rows for the slot of the same
// name.
class TstQr : public QObject
{
    Q_OBJECT

private:
    FakeOpener m_opener;
    FakeJoiner m_joiner;
    FakeDialogs m_dialogs;
    QTemporaryDir m_dir;

    // A scanner page on the root navigator, its state driven by still pictures.
    struct Scanner
    {
        // Guarded because a scanner that is replaced or closed may already be deleted when the
        // test looks at it; the pointer then reads null instead of dangling.
        QPointer<NavEntry> entry;
        ScanPageState *state = nullptr;
        StillFrames *frames = nullptr;
    };
    // Opens the page through the router, so the state gets parameters parsed from a real route,
    // then wires up a state by hand as no view exists here. Parameters and entry are set before
    // start(), and the source is fetched after it. The default query gives the scanner with both
    // tabs.
    Scanner openScanner(const QString &query = QStringLiteral("mode=all&onlyFromCamera=false"))
    {
        AppRouter::navigateTo(QStringLiteral("/pages/scan?") + query);
        Scanner s;
        s.entry = rootTop();
        s.state = new ScanPageState(s.entry);
        s.state->setParams(s.entry->params());
        s.state->setNavEntry(s.entry);
        s.state->start();
        // The unchecked cast holds only because the factory installed in initTestCase() makes
        // StillFrames. A test that swaps the factory must not use this helper.
        s.frames = static_cast<StillFrames *>(s.state->source());
        return s;
    }

    // Presses a button of the topmost dialog by its action name, "confirm" or "cancel". QVERIFY
    // returns from this helper alone: when it fails, the test is marked failed but the calling
    // slot runs on.
    void triggerDialog(const QString &action)
    {
        NavEntry *top = rootTop();
        QVERIFY(top && top->kind() == NavEntry::Dialog);
        top->trigger(action);
    }

private slots:
    // Runs once before all tests. Test mode comes first so that settings and data go to separate
    // test locations. The base address must be in the environment before Config::reload() for the
    // codes to be built on it.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("KAVREL_QR_BASE", kBase.toUtf8());
        Config::reload();
        SystemOpener::set(&m_opener);
        WifiJoiner::set(&m_joiner);
        FileDialogs::set(&m_dialogs);
        // The new source is given the parent it is asked for, so Qt's object tree owns it and the
        // test never deletes it.
        FrameSource::setFactory([](QObject *parent) { return new StillFrames(parent); });
    }

    // The fakes are members of this object and were installed by address, so they are unhooked
    // before the object goes away.
    void cleanupTestCase()
    {
        SystemOpener::set(nullptr);
        WifiJoiner::set(nullptr);
        FileDialogs::set(nullptr);
        FrameSource::setFactory({});
    }

    // Runs before every test and before every data row, so each starts from a fresh navigator with
    // just the initial route. A new field in a fake that steers behaviour needs its reset here.
    void init()
    {
        AppRouter::resetForTest();
        AppRouter::setUp();
        AppRouter::pushInitialRoute();
        m_opener.opened.clear();
        m_joiner.calls.clear();
        m_joiner.answer = true;
        m_joiner.throws = false;
        m_dialogs.answer.clear();
        // Without this, a toast left by an earlier row could satisfy the next row's check on the
        // text before its own action has finished.
        UI::showToast(QString());
    }

    void ownCodes()
    {
        QCOMPARE(Qr::userCode(QStringLiteral("Ab12")), kBase + QStringLiteral("u/Ab12"));
        // An empty id is not an error: the code is simply the prefix with nothing after it, and
        // the "empty id" row of done_data() shows that such a code still opens a page.
        QCOMPARE(Qr::userCode(QString()), kBase + QStringLiteral("u/"));
        QCOMPARE(Qr::groupCode(QStringLiteral("77")), kBase + QStringLiteral("g/77"));
    }

    // What done() does with a text: "page" opens path with params, "link" asks first
    // and then hands `opens` to the browser, "none" answers false and does nothing.
    void done_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("opens");

        // Page parameters hold a list of strings per key, so a single id is expected as a list of
        // one.
        const auto user = [](const QString &id) { return QVariantMap{{"user_id", QStringList{id}}}; };
        QTest::newRow("user code") << kBase + "u/Ab12"
                                   << "page"
                                   << "/pages/info" << user("Ab12") << "";
        // Scheme, host, path and the kind letter match in any case, but the id must come through
        // untouched: lower-casing the whole text before matching would turn Ab12 into ab12,
        // another user.
        QTest::newRow("landing base in capitals, id keeps its case") << "HTTPS://KAVREL.TEST/QR/U/Ab12"
                                                                     << "page"
                                                                     << "/pages/info" << user("Ab12") << "";
        QTest::newRow("group code") << kBase + "g/77"
                                    << "page"
                                    << "/pages/group_info" << QVariantMap{{"group_id", QStringList{"77"}}} << "";
        QTest::newRow("empty id") << kBase + "u/"
                                  << "page"
                                  << "/pages/info" << user("") << "";
        QTest::newRow("id with _ and -") << kBase + "u/a_b-9"
                                         << "page"
                                         << "/pages/info" << user("a_b-9") << "";
        // The trailing slash adds an empty third part after "u" and "12", so the text is no longer
        // kind plus id and falls back to an ordinary link.
        QTest::newRow("three parts: a web link") << kBase + "u/12/"
                                                 << "link"
                                                 << "" << QVariantMap() << kBase + "u/12/";
        QTest::newRow("unknown kind: a web link") << kBase + "x/12"
                                                  << "link"
                                                  << "" << QVariantMap() << kBase + "x/12";
        // If the query were accepted as part of the id, it could bring a second user_id into the
        // page's route. The text is treated as a web link and reaches the browser whole.
        QTest::newRow("id with a query: not ours") << kBase + "u/1?x=2&user_id=3"
                                                   << "link"
                                                   << "" << QVariantMap() << kBase + "u/1?x=2&user_id=3";
        QTest::newRow("id with dots: not ours") << kBase + "u/..%2F"
                                                << "link"
                                                << "" << QVariantMap() << kBase + "u/..%2F";
        QTest::newRow("app link") << "parvolo://user/info/42"
                                  << "page"
                                  << "/pages/info" << user("42") << "";
        QTest::newRow("app link in capitals") << "PARVOLO://User/INFO/42"
                                              << "page"
                                              << "/pages/info" << user("42") << "";
        QTest::newRow("app link of the second scheme") << "quessa://user/info/42"
                                                       << "page"
                                                       << "/pages/info" << user("42") << "";
        // An app link needs exactly three segments, user, info and id. With two or four it is
        // refused, and having no http scheme it does not fall back to the browser either.
        QTest::newRow("app link of 2 segments") << "parvolo://user/42"
                                                << "none"
                                                << "" << QVariantMap() << "";
        QTest::newRow("app link of 4 segments") << "parvolo://user/info/42/x"
                                                << "none"
                                                << "" << QVariantMap() << "";
        QTest::newRow("app link not of a user") << "parvolo://group/info/42"
                                                << "none"
                                                << "" << QVariantMap() << "";
        QTest::newRow("app link with a bad id") << "parvolo://user/info/4&2"
                                                << "none"
                                                << "" << QVariantMap() << "";
        QTest::newRow("www.") << "www.example.com"
                              << "none"
                              << "" << QVariantMap() << "";
        QTest::newRow("plain text") << "hello 你好"
                                    << "none"
                                    << "" << QVariantMap() << "";
        QTest::newRow("https") << "https://example.com/A?b=1"
                               << "link"
                               << "" << QVariantMap() << "https://example.com/A?b=1";
        QTest::newRow("http") << "http://example.com"
                              << "link"
                              << "" << QVariantMap() << "http://example.com";
        // The out: prefix is stripped for the browser only. The dialog still shows the text as
        // scanned, since done() compares the message with the full input.
        QTest::newRow("out:https://") << "out:https://example.com/b"
                                      << "link"
                                      << "" << QVariantMap() << "https://example.com/b";
        // The prefix and scheme match in any case. The expected address is in lower case because
        // QUrl normalizes the scheme.
        QTest::newRow("OUT:HTTP:// in capitals") << "OUT:HTTP://example.com"
                                                 << "link"
                                                 << "" << QVariantMap() << "http://example.com";
        // A mini-program link is its own path: the whole text becomes the route and no parameters
        // are split off.
        QTest::newRow("mini-program link") << "#mp://Calendar/101"
                                           << "page"
                                           << "#mp://Calendar/101" << QVariantMap() << "";
        QTest::newRow("mini-program link in Chinese") << "#小程序://日历/101"
                                                      << "page"
                                                      << "#小程序://日历/101" << QVariantMap() << "";
        // done() leaves network codes alone and answers false. Joining goes through wifiResult(),
        // as wifiClosesScannerAndAsks() shows.
        QTest::newRow("WiFi with escapes") << "WIFI:S:My\\;Net;T:WPA;P:p\\:a\\\\ss;;"
                                           << "none"
                                           << "" << QVariantMap() << "";
    }

    void done()
    {
        QFETCH(QString, text);
        QFETCH(QString, effect);
        QFETCH(QString, path);
        QFETCH(QVariantMap, params);
        QFETCH(QString, opens);

        // Opened from the scanner, a page takes its place.
        AppRouter::navigateTo(QStringLiteral("/pages/scan?mode=all"));
        // Measured with the scanner already on top. An unchanged depth together with a new path
        // then proves that the page replaced the scanner; a pushed page would make it depth + 1.
        const int depth = AppRouter::rootNavigator()->depth();

        QCOMPARE(QrResultAction::done(text), effect != QLatin1String("none"));
        if (effect == QLatin1String("page")) {
            QCOMPARE(AppRouter::rootNavigator()->depth(), depth);
            QCOMPARE(rootTop()->path(), path);
            QCOMPARE(rootTop()->params(), params);
        } else if (effect == QLatin1String("link")) {
            // Shown, not opened, until the user confirms.
            QVERIFY(m_opener.opened.isEmpty());
            QCOMPARE(rootTop()->kind(), NavEntry::Dialog);
            QCOMPARE(rootTop()->properties().value(QStringLiteral("message")).toString(), text);
            triggerDialog(QStringLiteral("confirm"));
            QCOMPARE(m_opener.opened, QStringList{opens});
            QCOMPARE(rootTop()->path(), QStringLiteral("/pages/scan"));
        } else {
            QCOMPARE(AppRouter::rootNavigator()->depth(), depth);
            QCOMPARE(rootTop()->path(), QStringLiteral("/pages/scan"));
            QVERIFY(m_opener.opened.isEmpty());
        }
    }

    // Links in message text go through the same handler, which opens the page over the
    // chat instead of replacing it; what the scanner refuses opens nothing from text either.
    void textLinksShareTheHandler_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("path");
        QTest::newRow("first scheme") << "parvolo://user/info/7"
                                      << "/pages/info";
        QTest::newRow("second scheme") << "QUESSA://user/info/7"
                                       << "/pages/info";
        QTest::newRow("mini-program") << "#mp://Calendar/101"
                                      << "#mp://Calendar/101";
        QTest::newRow("not a user link") << "quessa://group/info/7"
                                         << "";
        QTest::newRow("a bad id") << "quessa://user/info/..%2F"
                                  << "";
    }
    // An empty path in a row means the link must be refused. Passing false asks for the page to be
    // put on top, hence depth + 1, where done() above expects the depth to stay the same.
    void textLinksShareTheHandler()
    {
        QFETCH(QString, link);
        QFETCH(QString, path);
        const int depth = AppRouter::rootNavigator()->depth();
        QCOMPARE(QrResultAction::openAppLink(link, false), !path.isEmpty());
        if (path.isEmpty()) {
            QCOMPARE(AppRouter::rootNavigator()->depth(), depth);
            return;
        }
        QCOMPARE(AppRouter::rootNavigator()->depth(), depth + 1);
        QCOMPARE(rootTop()->path(), path);
        rootTop()->close({});
    }

    void linkCancelled()
    {
        QVERIFY(QrResultAction::done(QStringLiteral("https://example.com/x")));
        triggerDialog(QStringLiteral("cancel"));
        // Polled, so the dialog may take a few turns of the event loop to go away.
        QTRY_VERIFY(rootTop()->kind() != NavEntry::Dialog);
        QVERIFY(m_opener.opened.isEmpty());
    }

    // The link has 20 + 5000 characters, too many for a dialog. The message must stay under 400
    // and, without its last character, which marks the cut, be a true beginning of the link. The
    // browser still has to get all 5020 characters.
    void longLinkShownShortened()
    {
        const QString link = QStringLiteral("https://example.com/") + QString(5000, QLatin1Char('a'));
        QVERIFY(QrResultAction::done(link));
        const QString shown = rootTop()->properties().value(QStringLiteral("message")).toString();
        QVERIFY(shown.size() < 400);
        QVERIFY(link.startsWith(shown.chopped(1)));
        triggerDialog(QStringLiteral("confirm"));
        QCOMPARE(m_opener.opened, QStringList{link});
    }

    void wifiParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<int>("encryption");
        QTest::addColumn<bool>("hidden");

        QTest::newRow("WPA") << "WIFI:S:Home;T:WPA;P:secret;;"
                             << "Home" << QVariant("secret") << int(WifiDetails::Wpa) << false;
        // After the C++ escapes the name reads My\;Net\,5G. A backslash makes the next character
        // literal, so the semicolon does not end the field and the result is My;Net,5G.
        QTest::newRow("escapes") << "WIFI:T:WPA;S:My\\;Net\\,5G;P:p\\:a\\\\ss\\\";H:true;;"
                                 << "My;Net,5G" << QVariant("p:a\\ss\"") << int(WifiDetails::Wpa) << true;
        QTest::newRow("WEP, lower-case prefix") << "wifi:S:Cafe;T:WEP;P:12345;;"
                                                << "Cafe" << QVariant("12345") << int(WifiDetails::Wep) << false;
        // With no P field the password is absent, not empty; the invalid QVariant in the row
        // stands for that.
        QTest::newRow("open, no password") << "WIFI:S:Lobby;T:nopass;;"
                                           << "Lobby" << QVariant() << int(WifiDetails::None) << false;
        // Any type counts as WPA here if it starts that way, while the bare EAP of the next row
        // does not and ends as None, with its password kept.
        QTest::newRow("a WPA variant") << "WIFI:S:X;T:WPA-EAP2;P:k;;"
                                       << "X" << QVariant("k") << int(WifiDetails::Wpa) << false;
        QTest::newRow("other type") << "WIFI:S:X;T:EAP;P:k;;"
                                    << "X" << QVariant("k") << int(WifiDetails::None) << false;
        // The last field runs to the end of the text when its semicolon is missing, and a missing
        // type reads as None.
        QTest::newRow("Chinese name, no name end") << "WIFI:S:咖啡店;P:密码"
                                                   << "咖啡店" << QVariant("密码") << int(WifiDetails::None) << false;
        // A code without a name still parses, with an empty ssid, so callers cannot take a parsed
        // result as proof of a name.
        QTest::newRow("no name") << "WIFI:T:WPA;P:k;;"
                                 << "" << QVariant("k") << int(WifiDetails::Wpa) << false;
    }

    void wifiParsing()
    {
        QFETCH(QString, text);
        QFETCH(QString, ssid);
        QFETCH(QVariant, password);
        QFETCH(int, encryption);
        QFETCH(bool, hidden);

        const std::optional<WifiDetails> wifi = QrCodec::parseWifi(text);
        // Must come before the dereferences below: reading an empty optional is undefined
        // behaviour.
        QVERIFY(wifi);
        QCOMPARE(wifi->ssid, ssid);
        QCOMPARE(wifi->password.has_value(), password.isValid());
        if (password.isValid())
            QCOMPARE(*wifi->password, password.toString());
        QCOMPARE(int(wifi->encryption), encryption);
        QCOMPARE(wifi->hidden, hidden);
        QVERIFY(!QrCodec::parseWifi(QStringLiteral("https://example.com")));
        // Read back from a symbol, the same network.
        const QList<ScannedCode> read = QrCodec::read(picture(text));
        // Repeats each row through a drawn symbol, which also covers the Chinese name surviving
        // the encoding. Exactly one code may be found in it.
        QCOMPARE(read.size(), 1);
        QVERIFY(read.first().wifi);
        QCOMPARE(read.first().wifi->ssid, ssid);
    }

    // Checks how each encryption maps to the joiner's security value, Wep to Wep, Wpa to Wpa and
    // None to Open, and that a missing password is passed on as missing. waitFor() runs an event
    // loop until the task has ended.
    void connectWifi()
    {
        QVERIFY(
            QCoro::waitFor(QrResultAction::connectWifi(QStringLiteral("a"), QStringLiteral("k"), WifiDetails::Wep)));
        QVERIFY(
            QCoro::waitFor(QrResultAction::connectWifi(QStringLiteral("b"), QStringLiteral("k"), WifiDetails::Wpa)));
        QVERIFY(QCoro::waitFor(QrResultAction::connectWifi(QStringLiteral("c"), std::nullopt, WifiDetails::None)));
        QCOMPARE(m_joiner.calls.size(), 3);
        QCOMPARE(m_joiner.calls[0], (QVariantList{"a", "k", int(WifiJoiner::Wep)}));
        QCOMPARE(m_joiner.calls[1], (QVariantList{"b", "k", int(WifiJoiner::Wpa)}));
        QCOMPARE(m_joiner.calls[2], (QVariantList{"c", QVariant(), int(WifiJoiner::Open)}));
        // A joiner that throws must come out as a plain false, so callers of connectWifi() need no
        // handler of their own.
        m_joiner.throws = true;
        QVERIFY(!QCoro::waitFor(QrResultAction::connectWifi(QStringLiteral("d"), std::nullopt, WifiDetails::Wpa)));
        // This desktop cannot join networks at all.
        WifiJoiner::set(nullptr);
        QVERIFY(!QCoro::waitFor(QrResultAction::connectWifi(QStringLiteral("e"), std::nullopt, WifiDetails::Wpa)));
        // Put back because init() resets the fake's fields but does not install it again; later
        // WiFi tests would otherwise talk to the desktop's joiner.
        WifiJoiner::set(&m_joiner);
    }

    // The join dialog shows name and password; Connect ends in one toast.
    void wifiDialog_data()
    {
        QTest::addColumn<bool>("joins");
        QTest::addColumn<QString>("toast");
        QTest::newRow("joined") << true << "Successfully connected";
        QTest::newRow("refused") << false << "Connect failed";
    }

    void wifiDialog()
    {
        QFETCH(bool, joins);
        QFETCH(QString, toast);
        m_joiner.answer = joins;

        // Returns with the dialog already open, and the join itself starts on confirm. The absent
        // password is shown as an empty string.
        QrResultAction::wifiResult(QStringLiteral("Lobby"), std::nullopt, WifiDetails::Wpa);
        NavEntry *dialog = rootTop();
        QCOMPARE(dialog->kind(), NavEntry::Dialog);
        const QVariantMap props = dialog->properties();
        QCOMPARE(props.value(QStringLiteral("title")).toString(),
                 QStringLiteral("Do you want to connect to this WIFI?"));
        QCOMPARE(props.value(QStringLiteral("confirmText")).toString(), QStringLiteral("Connect"));
        QCOMPARE(props.value(QStringLiteral("contentProperties")).toMap(),
                 (QVariantMap{{"name", "Lobby"}, {"password", ""}}));
        triggerDialog(QStringLiteral("confirm"));
        // The join finishes asynchronously, so the toast is polled for. Once it is there, the
        // loading indicator must be gone and the joiner asked exactly once.
        QTRY_COMPARE(UI::instance()->toastText(), toast);
        QVERIFY(!UI::instance()->loading());
        QCOMPARE(m_joiner.calls.size(), 1);
    }

    void writeAndRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");

        QTest::newRow("Chinese") << QStringLiteral("你好，世界！扫一扫") << true;
        QTest::newRow("emoji and Latin-1") << QStringLiteral("café 😀 ß") << true;
        QTest::newRow("user code") << Qr::userCode(QStringLiteral("1")) << true;
        // Byte mode at level M holds 2,331 bytes, one of them taken by the UTF-8 marker.
        QTest::newRow("the longest text that fits") << QString(2330, QLatin1Char('a')) << true;
        QTest::newRow("one character more") << QString(2331, QLatin1Char('a')) << false;
        // Each of these characters takes 3 bytes in UTF-8: 776 of them make 2328 bytes, within the
        // 2330 left for text, while 777 make 2331 and fail. The limit is on bytes, not characters.
        QTest::newRow("the longest Chinese text") << QString(776, QChar(0x4E2D)) << true;
        QTest::newRow("one Chinese character more") << QString(777, QChar(0x4E2D)) << false;
        QTest::newRow("far too long") << QString(100000, QLatin1Char('x')) << false;
        // Empty text counts as a failure with an error message, not as a symbol without content.
        QTest::newRow("empty") << QString() << false;
    }

    void writeAndRead()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);

        const QrMatrix matrix = QrCodec::encode(text);
        QCOMPARE(matrix.isValid(), fits);
        // A text that does not fit must explain itself in error, and rendering the invalid matrix
        // must give a null image instead of a broken symbol.
        if (!fits) {
            QVERIFY(!matrix.error.isEmpty());
            QVERIFY(QrCodec::render(matrix, 4).isNull());
            return;
        }
        const QList<ScannedCode> read = QrCodec::read(QrCodec::render(matrix, 3));
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().text, text);
        QVERIFY(!read.first().wifi);
    }

    // A picture without a symbol and a null image both give an empty list, so callers need no
    // check of their own before reading.
    void readNothing()
    {
        QImage blank(200, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(QrCodec::read(blank).isEmpty());
        QVERIFY(QrCodec::read(QImage()).isEmpty());
    }

    // The tabs column is the number of tabs offered: two in the All mode, none in the others.
    void scannerParams_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("onlyFromCamera");
        QTest::addColumn<int>("tabs");

        QTest::newRow("all") << "mode=all&onlyFromCamera=false" << int(ScanPageState::All) << false << 2;
        QTest::newRow("text") << "mode=text" << int(ScanPageState::Text) << false << 0;
        QTest::newRow("onlyBackResult") << "mode=onlyBackResult&onlyFromCamera=true"
                                        << int(ScanPageState::OnlyBackResult) << true << 0;
        // Only the exact word true switches the option on; TRUE in capitals reads as false, and so
        // does leaving it out, as in the "text" row.
        QTest::newRow("normal") << "mode=normal&onlyFromCamera=TRUE" << int(ScanPageState::Normal) << false << 0;
        // An unknown mode falls back to All, tabs included, instead of leaving the scanner without
        // a mode.
        QTest::newRow("unknown mode") << "mode=x" << int(ScanPageState::All) << false << 2;
    }

    void scannerParams()
    {
        QFETCH(QString, query);
        QFETCH(int, mode);
        QFETCH(bool, onlyFromCamera);
        QFETCH(int, tabs);

        const Scanner s = openScanner(query);
        QCOMPARE(int(s.state->mode()), mode);
        QCOMPARE(s.state->onlyFromCamera(), onlyFromCamera);
        QCOMPARE(s.state->tabs().size(), tabs);
        QVERIFY(s.state->cameraRunning());
    }

    // A camera picture of alice's code opens her profile in the scanner's place.
    void cameraOpensProfile()
    {
        const Scanner s = openScanner();
        // Feeding runs the whole chain inside this call, from reading the picture to opening the
        // page, so the checks below need no waiting.
        s.frames->feed(picture(Qr::userCode(QStringLiteral("1"))));
        QCOMPARE(rootTop()->path(), QStringLiteral("/pages/info"));
        QCOMPARE(rootTop()->params(), (QVariantMap{{"user_id", QStringList{"1"}}}));
        // The replaced scanner may be deleted already, on its way out, or finished but still
        // alive; each of these counts as gone.
        QVERIFY(!s.entry || s.entry->leaving() || s.entry->isFinished());
        QCOMPARE(s.state->cardState(), ScanPageState::Collapsed);
    }

    // Text that opens nothing is shown on the card. The scanner stays the top page with its camera
    // stopped until the card is collapsed, so the result cannot be overwritten while it is being
    // read.
    void plainTextOpensTheCard()
    {
        const Scanner s = openScanner();
        s.frames->feed(picture(QStringLiteral("just words")));
        QCOMPARE(s.state->resultText().toString(), QStringLiteral("just words"));
        QCOMPARE(s.state->cardState(), ScanPageState::Uncollapsed);
        QVERIFY(!s.state->cameraRunning());
        QCOMPARE(rootTop(), s.entry.data());
        s.state->copyResult();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("just words"));
        QCOMPARE(UI::instance()->toastText(), QStringLiteral("Copy succeeded"));
        // Collapsing it scans again and takes the next code.
        s.state->setCardState(ScanPageState::Collapsed);
        QVERIFY(s.state->cameraRunning());
        QVERIFY(!s.state->busy());
        s.frames->feed(picture(QStringLiteral("second")));
        QCOMPARE(s.state->resultText().toString(), QStringLiteral("second"));
    }

    // A web link waits for the user with the card collapsed; the scanner resumes after.
    void webLinkAsksFirst()
    {
        const Scanner s = openScanner();
        s.frames->feed(picture(QStringLiteral("https://example.com/page")));
        QCOMPARE(s.state->cardState(), ScanPageState::Collapsed);
        QCOMPARE(rootTop()->kind(), NavEntry::Dialog);
        QVERIFY(m_opener.opened.isEmpty());
        // The scanner stays busy for as long as the dialog is open, and this flag is what makes it
        // ignore the next picture.
        QVERIFY(s.state->busy());
        // Captures while the question stands are dropped.
        s.frames->feed(picture(QStringLiteral("https://example.com/other")));
        triggerDialog(QStringLiteral("confirm"));
        // One address and not two: the picture fed while the dialog was open has neither been
        // opened nor queued.
        QCOMPARE(m_opener.opened, QStringList{QStringLiteral("https://example.com/page")});
        QTRY_VERIFY(!s.state->busy());
        QVERIFY(s.state->cameraRunning());
    }

    void textTabShowsOwnCode()
    {
        const Scanner s = openScanner();
        // On the second tab a code is displayed and not acted on. The same user code that opens a
        // profile in cameraOpensProfile() appears here as text, with the scanner still on top.
        s.state->selectTab(1);
        const QString own = Qr::userCode(QStringLiteral("1"));
        s.frames->feed(picture(own));
        QCOMPARE(s.state->resultText().toString(), own);
        QCOMPARE(s.state->cardState(), ScanPageState::Uncollapsed);
        QCOMPARE(rootTop(), s.entry.data());
        // A tab tapped collapses the card and scans again.
        s.state->selectTab(0);
        QCOMPARE(s.state->cardState(), ScanPageState::Collapsed);
        QVERIFY(s.state->cameraRunning());
        QVERIFY(!s.state->busy());
    }

    // A capture whose codes carry no text must not leave the scanner stopped.
    void captureWithoutTextResumes()
    {
        const Scanner s = openScanner();
        // cameraRunning() alone could not tell a camera that was restarted from one that never
        // stopped, so the number of starts is compared as well.
        const int starts = s.frames->starts;
        s.state->handleCapture({code(QString())});
        QVERIFY(s.state->cameraRunning());
        QVERIFY(!s.state->busy());
        QVERIFY(s.frames->starts > starts);
        // A capture without text leaves no result at all: the variant is invalid, not an empty
        // string.
        QVERIFY(!s.state->resultText().isValid());
        // The next picture is handled.
        s.frames->feed(picture(QStringLiteral("after")));
        QCOMPARE(s.state->resultText().toString(), QStringLiteral("after"));
    }

    void firstCodeWithTextWins()
    {
        const Scanner s = openScanner(QStringLiteral("mode=text"));
        // One picture may hold several codes. Those with empty text are skipped and the first with
        // text is taken, so "third" is not looked at.
        s.state->handleCapture({code(QString()), code(QStringLiteral("second")), code(QStringLiteral("third"))});
        QCOMPARE(s.state->resultText().toString(), QStringLiteral("second"));
        QCOMPARE(s.state->cardState(), ScanPageState::Uncollapsed);
    }

    // The first result keeps the state busy while its card is open, so the second capture is
    // dropped and not queued.
    void busyDropsCaptures()
    {
        const Scanner s = openScanner(QStringLiteral("mode=text"));
        s.state->handleCapture({code(QStringLiteral("one"))});
        s.state->handleCapture({code(QStringLiteral("two"))});
        QCOMPARE(s.state->resultText().toString(), QStringLiteral("one"));
    }

    // A network code ends the scanner first and then asks, so the join dialog stands without a
    // scanner beneath. The escaped password k\;1 has to reach both the dialog and the joiner as
    // k;1.
    void wifiClosesScannerAndAsks()
    {
        const Scanner s = openScanner(QStringLiteral("mode=normal"));
        QSignalSpy closed(s.state, &ScanPageState::closed);
        s.frames->feed(picture(QStringLiteral("WIFI:S:Lobby;T:WEP;P:k\\;1;;")));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(rootTop()->kind(), NavEntry::Dialog);
        QCOMPARE(rootTop()->properties().value(QStringLiteral("contentProperties")).toMap(),
                 (QVariantMap{{"name", "Lobby"}, {"password", "k;1"}}));
        triggerDialog(QStringLiteral("confirm"));
        QTRY_COMPARE(m_joiner.calls.size(), 1);
        QCOMPARE(m_joiner.calls.first(), (QVariantList{"Lobby", "k;1", int(WifiJoiner::Wep)}));
    }

    // In this mode the scanner hands the raw text to whoever opened it, through closed(), and acts
    // on nothing. Even a web link brings neither dialog nor browser.
    void onlyBackResultReturnsText()
    {
        const Scanner s = openScanner(QStringLiteral("mode=onlyBackResult"));
        QSignalSpy closed(s.state, &ScanPageState::closed);
        s.frames->feed(picture(QStringLiteral("https://example.com")));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("https://example.com"));
        QVERIFY(m_opener.opened.isEmpty());
        QVERIFY(s.entry.isNull() || s.entry->isFinished());
    }

    // The callback runs once: at once when granted, after the question otherwise.
    void storagePermission_data()
    {
        QTest::addColumn<bool>("rationale");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QVariantList>("calls");
        QTest::addColumn<int>("requests");

        QTest::newRow("confirmed and granted") << true << "confirm" << true << QVariantList{true} << 1;
        QTest::newRow("confirmed and refused") << true << "confirm" << false << QVariantList{false} << 1;
        // The system would have said yes here, but cancelling our own dialog must answer false
        // without asking it: zero requests.
        QTest::newRow("cancelled") << true << "cancel" << true << QVariantList{false} << 0;
        // With no rationale to show, there is no dialog to answer. The empty action tells the test
        // to skip that step.
        QTest::newRow("asked without a question") << false << "" << true << QVariantList{true} << 1;
    }

    void storagePermission()
    {
        QFETCH(bool, rationale);
        QFETCH(QString, action);
        QFETCH(bool, answer);
        QFETCH(QVariantList, calls);
        QFETCH(int, requests);

        AskingPermission permission;
        permission.rationale = rationale;
        permission.answer = answer;
        StoragePermission::set(&permission);
        // The callbacks hold this by reference, so it has to outlive them. Comparing the whole
        // list checks the number of calls along with their values.
        QVariantList seen;
        PermissionAction::requestStorage([&seen](bool granted) { seen << granted; });
        if (!action.isEmpty()) {
            QCOMPARE(rootTop()->properties().value(QStringLiteral("title")).toString(),
                     QStringLiteral("Storage permission required"));
            triggerDialog(action);
        }
        QTRY_COMPARE(seen, calls);
        QCOMPARE(permission.requests, requests);
        // The permission object is a local, so it must be unhooked before this slot returns;
        // cleanupTestCase() does not do it.
        StoragePermission::set(nullptr);

        // The desktop grants at once.
        seen.clear();
        PermissionAction::requestStorage([&seen](bool granted) { seen << granted; });
        QCOMPARE(seen, QVariantList{true});
    }

    // Zoom runs from 0 to 1. Double taps step from the initial 0 through 0.5 and 1 and back to 0,
    // so the fourth tap lands on 0.5, which is where the pinches below begin.
    void zoom()
    {
        const Scanner s = openScanner();
        QList<qreal> seen;
        for (int i = 0; i < 4; ++i) {
            s.state->doubleTap();
            seen << s.state->zoom();
        }
        QCOMPARE(seen, (QList<qreal>{0.5, 1, 0, 0.5}));
        // The gesture's scale, clamped into 0.01 to 0.05, goes up from 1 and down below.
        s.state->pinch(3);
        // The scale 3 is clamped to 0.05 and added: 0.5 + 0.05 = 0.55. Next, 0.5 also clamps to
        // 0.05 but is below 1, so it is taken off, giving 0.5; then 0.001 clamps to 0.01 and gives
        // 0.49.
        QCOMPARE(s.state->zoom(), 0.55);
        s.state->pinch(0.5);
        QCOMPARE(s.state->zoom(), 0.5);
        s.state->pinch(0.001);
        QCOMPARE(s.state->zoom(), 0.49);
        // Thirty steps of 0.05 would add 1.5 where only 0.51 is left, so the zoom has to stop at
        // 1. The frame source must have been told that same capped value.
        for (int i = 0; i < 30; ++i)
            s.state->pinch(2);
        QCOMPARE(s.state->zoom(), 1.0);
        QCOMPARE(s.frames->zooms.last(), 1.0);
    }

    // The album: a picture with a code is handled like a capture and scanning resumes;
    // one without shows "QR code not recognized", whose button resumes scanning.
    void album()
    {
        const Scanner s = openScanner(QStringLiteral("mode=text"));
        const QString withCode = m_dir.filePath(QStringLiteral("code.png"));
        QVERIFY(picture(QStringLiteral("from the album")).save(withCode));
        m_dialogs.answer = {withCode};
        // The flow ends with the camera running even though a result is shown. This differs from a
        // camera capture, whose card keeps the camera stopped.
        QCoro::waitFor(s.state->albumFlow());
        QCOMPARE(s.state->resultText().toString(), QStringLiteral("from the album"));
        QVERIFY(s.state->cameraRunning());
        QVERIFY(!s.state->busy());
        QCOMPARE(m_dialogs.filters.last(), FileAction::filterFor(QStringLiteral("media"), {}));

        const QString blank = m_dir.filePath(QStringLiteral("blank.png"));
        QImage white(120, 120, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(blank));
        m_dialogs.answer = {blank};
        QCoro::waitFor(s.state->albumFlow());
        // While the message is open the camera stays off; the dialog's button is what starts it
        // again.
        QVERIFY(!s.state->cameraRunning());
        QCOMPARE(rootTop()->kind(), NavEntry::Dialog);
        QCOMPARE(rootTop()->properties().value(QStringLiteral("message")).toString(),
                 QStringLiteral("QR code not recognized"));
        triggerDialog(QStringLiteral("confirm"));
        QTRY_VERIFY(s.state->cameraRunning());

        // Cancelled: scanning resumes.
        m_dialogs.answer.clear();
        // The fake's empty list means no file was chosen. That must not count as a picture without
        // a code, so no message appears and the camera simply goes on.
        QCoro::waitFor(s.state->albumFlow());
        QVERIFY(s.state->cameraRunning());
    }

    // Coming back to a covered scanner must free it, even if it was left busy. The cancelled link
    // first shows the normal way out of busy; then plain text, whose card keeps the state busy, is
    // left open while another page goes on top.
    void coveredThenUncovered()
    {
        const Scanner s = openScanner();
        s.state->handleCapture({code(QStringLiteral("https://example.com"))});
        triggerDialog(QStringLiteral("cancel"));
        QTRY_VERIFY(!s.state->busy());
        // A page over the scanner, then back.
        s.state->handleCapture({code(QStringLiteral("plain"))});
        QVERIFY(s.state->busy());
        s.state->openMyQr();
        QCOMPARE(rootTop()->path(), QStringLiteral("/pages/my_qr"));
        QVERIFY(s.entry->covered());
        AppRouter::rootNavigator()->pop();
        // The entry is uncovered some time after pop(), so this is polled. Once it is, the state
        // must already be idle and scanning, though nobody collapsed the card.
        QTRY_VERIFY(!s.entry->covered());
        QVERIFY(!s.state->busy());
        QVERIFY(s.state->cameraRunning());
    }
};

// Creates the application object that the clipboard and the event loop need, then runs the slots.
// The moc include that follows has to stay, because a Q_OBJECT class declared in a .cpp file gets
// its meta-object code from there.
QTEST_MAIN(TstQr)
#include "tst_qr.moc"
