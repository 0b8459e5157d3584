// The web view page on a real X server against the local service's echo page: the
// title it shows, its history row, the user agent and "Referer" the service saw, the
// service's own certificate trusted through the configured CA only, and mail and
// telephone links handed to the system while the page stays.
#include "core/Config.h"
#include "ServiceFixture.h"
#include "ViewSupport.h"
#include "account/web/WebPolicy.h"
#include "account/web/WebViewSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>
#include <QJSValue>
#include <QOpenGLContext>
#include <QSGRendererInterface>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kavrel_CorePlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kavrel_AccountPlugin)

// Catches what the application hands to the system.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void take(const QUrl &url) { urls << url; }
};

// What a script run in the page returned.
class JsResult : public QObject
{
    Q_OBJECT
public:
    bool has = false;
    QVariant value;
    Q_INVOKABLE void done(const QVariant &v)
    {
        value = v;
        has = true;
    }
};

class TstWebView : public QObject
{
    Q_OBJECT

    ServiceFixture fixture;
    UrlCatcher catcher;
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    QObject *page = nullptr;

    QString echoUrl(int step = 1) const
    {
        return fixture.service.baseUrl() + QStringLiteral("/web/echo?step=%1").arg(step);
    }

    QObject *view() const { return page->property("view").value<QObject *>(); }

    // Opens a fresh page on the address with an optional route title.
    bool open(const QString &url, const QString &title = {})
    {
        closePage();
        QQmlComponent component(engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Kavrel.Account\n"
                                            "WebViewPage { anchors.fill: parent }"),
                          QUrl(QStringLiteral("qrc:/tst_webview/Host.qml")));
        QObject *made = component.beginCreate(engine->rootContext());
        if (!made) {
            qWarning() << component.errors();
            return false;
        }
        made->setProperty("url", url);
        made->setProperty("title", title);
        auto *item = qobject_cast<QQuickItem *>(made);
        item->setParentItem(window->contentItem());
        component.completeCreate();
        page = made;
        return true;
    }

    void closePage()
    {
        delete page;
        page = nullptr;
    }

    bool loaded(const QString &title)
    {
        const bool ok = QTest::qWaitFor(
            [&] { return view()->property("loading") == false && view()->property("title").toString() == title; },
            30000);
        if (!ok)
            qWarning() << "view at" << view()->property("url") << "titled" << view()->property("title") << "loading"
                       << view()->property("loading") << "page title" << page->property("shownTitle");
        return ok;
    }

    QVariant js(const QString &script)
    {
        JsResult host;
        QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
        // runJavaScript(script, callback) takes a JS function: one made in the engine.
        QJSValue fn = engine->evaluate(QStringLiteral("(function (host) { return function (v) { host.done(v) } })"));
        QJSValue bound = fn.call({engine->newQObject(&host)});
        QMetaObject::invokeMethod(view(), "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, bound));
        if (!QTest::qWaitFor([&] { return host.has; }, 15000))
            return QStringLiteral("<no answer>");
        return host.value;
    }

    // The page's header as the echo page listed it.
    QString echoedHeader(const QString &name)
    {
        return js(QStringLiteral("(function () { var c = document.querySelector('td[data-name=\"%1\"]');"
                                 " return c ? c.textContent : '<absent>'; })()")
                      .arg(name))
            .toString();
    }

    // With KAVREL_SHOTS set to a folder, the window as a picture there.
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("KAVREL_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(500); // the engine's frame reaches the scene a moment later; only for the picture
        window->grabWindow().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    // A real click (script clicks do not reach the navigation hook) at an element's centre.
    bool clickElement(const QString &id)
    {
        const QVariantList box = js(QStringLiteral("(function () { var r = document.getElementById('%1')"
                                                   ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                   " r.top + r.height / 2]; })()")
                                        .arg(id))
                                     .toList();
        if (box.size() != 2)
            return false;
        auto *item = qobject_cast<QQuickItem *>(view());
        const QPoint at = item->mapToScene(QPointF(box[0].toReal(), box[1].toReal())).toPoint();
        QTest::mouseMove(window, at);
        QTest::qWait(50);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        return true;
    }

private slots:
    void init() { viewtest::failOnViewWarnings(); }
    void initTestCase();
    void cleanupTestCase();
    void cleanup()
    {
        closePage();
        catcher.urls.clear();
    }

    void policy_data();
    void policy();
    void titlePrecedence_data();
    void titlePrecedence();
    void headersAndHistory();
    void mailAndTelephoneHandedOut_data();
    void mailAndTelephoneHandedOut();
    void foreignCertificateRefused();
    void theWindowSharesTheEnginesContext();
    void startingTheSharedContextWarnsOfNothing();
};

void TstWebView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(fixture.start());
    fixture.useForClient();
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "take");
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &catcher, "take");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "take");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "take");
    engine = new QQmlApplicationEngine(this);
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->loadData("import QtQuick\nWindow { width: 900; height: 700; visible: true }");
    QVERIFY(!engine->rootObjects().isEmpty());
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TstWebView::cleanupTestCase()
{
    closePage();
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    fixture.service.stop();
}

void TstWebView::policy_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<int>("clicked");  // WebPolicy::Outside for a user's click
    QTest::addColumn<bool>("browser"); // "Open in browser" hands it out
    using O = WebPolicy::Outside;
    QTest::newRow("https") << "https://example.org/a" << true << int(O::Drop) << true;
    QTest::newRow("http") << "http://example.org/" << true << int(O::Drop) << true;
    QTest::newRow("about:blank") << "about:blank" << true << int(O::Drop) << false;
    QTest::newRow("data") << "data:text/html,hi" << true << int(O::Drop) << false;
    QTest::newRow("mailto") << "mailto:a@b.invalid" << false << int(O::Open) << false;
    QTest::newRow("tel") << "tel:+100" << false << int(O::Open) << false;
    QTest::newRow("other app") << "someapp://open?x=1" << false << int(O::Ask) << false;
    QTest::newRow("file") << "file:///etc/passwd" << false << int(O::Drop) << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false << int(O::Drop) << false;
    QTest::newRow("chrome") << "chrome://settings" << false << int(O::Drop) << false;
    QTest::newRow("about:config") << "about:config" << false << int(O::Drop) << false;
}

void TstWebView::policy()
{
    QFETCH(QString, url);
    QFETCH(bool, inside);
    QFETCH(int, clicked);
    QFETCH(bool, browser);
    const QUrl u(url);
    QCOMPARE(WebPolicy::loadsInside(u), inside);
    QCOMPARE(int(WebPolicy::outside(u, true)), clicked);
    // Without a user's click nothing leaves the view.
    QCOMPARE(int(WebPolicy::outside(u, false)), int(WebPolicy::Outside::Drop));
    QCOMPARE(WebPolicy::opensInBrowser(u), browser);
    // The page's sheet hands out exactly what may open in a browser.
    catcher.urls.clear();
    QCOMPARE(WebViewSupport::openInBrowser(u), browser);
    QCOMPARE(catcher.urls.size(), browser ? 1 : 0);
}

void TstWebView::titlePrecedence_data()
{
    QTest::addColumn<QString>("routeTitle");
    QTest::addColumn<QString>("address"); // "echo", "refused" (nothing listens) or a literal
    QTest::addColumn<QString>("shown");
    QTest::newRow("page title") << ""
                                << "echo"
                                << "Echo page 1";
    QTest::newRow("route title over page title") << "Given"
                                                 << "echo"
                                                 << "Given";
    QTest::newRow("load error") << ""
                                << "refused"
                                << "Load failed";
    QTest::newRow("route title over error") << "Given"
                                            << "refused"
                                            << "Given";
    QTest::newRow("no address") << ""
                                << ""
                                << "Web";
}

void TstWebView::titlePrecedence()
{
    QFETCH(QString, routeTitle);
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QString url = address;
    if (address == QLatin1String("echo"))
        url = echoUrl();
    else if (address == QLatin1String("refused"))
        url = QStringLiteral("http://127.0.0.1:9/");
    QVERIFY(open(url, routeTitle));
    if (address.isEmpty()) {
        // Before anything reports a title the bar says "Web".
        QCOMPARE(page->property("shownTitle").toString(), shown);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(page->property("shownTitle").toString(), shown, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(view()->property("loading").toBool(), false, 30000);
    QCOMPARE(page->property("shownTitle").toString(), shown);
}

void TstWebView::headersAndHistory()
{
    QVERIFY(open(echoUrl()));
    QVERIFY(loaded(QStringLiteral("Echo page 1")));
    // The service's own page loaded through the configured CA, with the application name.
    QVERIFY(echoedHeader(QStringLiteral("user-agent")).endsWith(QLatin1String(" quessa")));
    const QString firstReferer = echoedHeader(QStringLiteral("referer"));
    // The engine drops a "Referer" that is no address: the extra header is sent as
    // written and never arrives; nothing else stands in for it.
    QVERIFY2(firstReferer == QLatin1String("<absent>") || firstReferer == QLatin1String("H5 Referer"),
             qPrintable(firstReferer));
    // The first page of a visit has no history row.
    QCOMPARE(page->property("canGoBack").toBool(), false);
    QCOMPARE(page->property("canGoForward").toBool(), false);

    QVERIFY(clickElement(QStringLiteral("next")));
    QVERIFY(loaded(QStringLiteral("Echo page 2")));
    // A followed link: the browser's own Referer (the page before), the extra header only once.
    QCOMPARE(echoedHeader(QStringLiteral("referer")), echoUrl(1));
    QTRY_COMPARE(page->property("canGoBack").toBool(), true);
    QCOMPARE(page->property("canGoForward").toBool(), false);
    shot(QStringLiteral("web_second_page"));
    if (auto *sheet = page->findChild<QObject *>(QStringLiteral("webMoreSheet"))) {
        sheet->setProperty("animationDuration", 0);
        QMetaObject::invokeMethod(sheet, "open");
        shot(QStringLiteral("web_more_sheet"));
        QMetaObject::invokeMethod(sheet, "close");
    }

    QMetaObject::invokeMethod(view(), "goBack");
    QVERIFY(loaded(QStringLiteral("Echo page 1")));
    QTRY_COMPARE(page->property("canGoForward").toBool(), true);
    QCOMPARE(page->property("canGoBack").toBool(), false);

    // With history ahead only, leaving closes (nothing to go back to); with history
    // behind, leaving goes back one step.
    QMetaObject::invokeMethod(view(), "goForward");
    QVERIFY(loaded(QStringLiteral("Echo page 2")));
    QTRY_COMPARE(page->property("canGoBack").toBool(), true);
    QMetaObject::invokeMethod(page, "leave");
    QVERIFY(loaded(QStringLiteral("Echo page 1")));
}

void TstWebView::mailAndTelephoneHandedOut_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("handed");
    QTest::newRow("mailto") << "mail"
                            << "mailto:demo@kavrel.invalid";
    QTest::newRow("tel") << "tel"
                         << "tel:+10000000000";
}

void TstWebView::mailAndTelephoneHandedOut()
{
    QFETCH(QString, id);
    QFETCH(QString, handed);
    QVERIFY(open(echoUrl()));
    QVERIFY(loaded(QStringLiteral("Echo page 1")));
    QVERIFY(clickElement(id));
    QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 15000);
    QCOMPARE(catcher.urls.constFirst(), QUrl(handed));
    shot(QStringLiteral("web_after_") + id);
    // The page stays where it was.
    QCOMPARE(view()->property("url").toUrl(), QUrl(echoUrl()));
    QCOMPARE(page->property("canGoBack").toBool(), false);
    QCOMPARE(view()->property("title").toString(), QStringLiteral("Echo page 1"));
}

void TstWebView::foreignCertificateRefused()
{
    // The same service under a name its certificate does not hold ("localhost" is not
    // the configured origin): the chain is refused, never accepted.
    const QString other = echoUrl().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    QVERIFY(open(other));
    QTRY_COMPARE_WITH_TIMEOUT(page->property("shownTitle").toString(), QStringLiteral("Load failed"), 30000);
    // The service's chain is good under the configured CA for its own name only, and
    // under no other authority.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(
        QDir(fixture.dir.path()).filePath(QStringLiteral("server.pem")));
    QVERIFY(!chain.isEmpty());
    QVERIFY(WebPolicy::chainTrustedBy(chain, QStringLiteral("127.0.0.1"), Config::caFile()));
    QVERIFY(!WebPolicy::chainTrustedBy(chain, QStringLiteral("example.org"), Config::caFile()));
    QVERIFY(!WebPolicy::chainTrustedBy(chain, QStringLiteral("127.0.0.1"),
                                       QStringLiteral("/etc/ssl/certs/ca-certificates.crt")));
    QVERIFY(WebPolicy::isServiceOrigin(QUrl(echoUrl()), QUrl(Config::serviceUrl())));
    QVERIFY(!WebPolicy::isServiceOrigin(QUrl(other), QUrl(Config::serviceUrl())));
    QVERIFY(
        !WebPolicy::isServiceOrigin(QUrl(QString(echoUrl()).replace("https:", "http:")), QUrl(Config::serviceUrl())));
}

// The context the engine draws into is made apart from the interface thread at start;
// the window must still share with it, and it must belong to the interface thread.
void TstWebView::theWindowSharesTheEnginesContext()
{
    QOpenGLContext *shared = QOpenGLContext::globalShareContext();
    QVERIFY(shared);
    QVERIFY(shared->isValid());
    QCOMPARE(shared->thread(), qApp->thread());
    // Else the group outlives the context at exit: its deletion waits on a thread gone.
    QCOMPARE(shared->shareGroup()->thread(), qApp->thread());
    QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    auto *windowContext = static_cast<QOpenGLContext *>(
        window->rendererInterface()->getResource(window, QSGRendererInterface::OpenGLContextResource));
    QVERIFY(windowContext);
    QVERIFY(QOpenGLContext::areSharing(windowContext, shared));
}

namespace {
QStringList g_startMessages;
QtMessageHandler g_testHandler = nullptr;
void recordStartMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_startMessages << text;
    g_testHandler(type, context, text);
}
} // namespace

// The program starts the sharing after the application object on purpose; nothing of that
// may reach the log at every start.
void TstWebView::startingTheSharedContextWarnsOfNothing()
{
    QCOMPARE(g_startMessages, QStringList());
}

int main(int argc, char *argv[])
{
    // Tests run as root on CI; the engine refuses to start there with its sandbox on.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // As the program starts: the engine itself comes with the first web page's module.
    WebEngineSetup::beforeApplication();
    QApplication app(argc, argv);
    g_testHandler = qInstallMessageHandler(recordStartMessage);
    WebEngineSetup::startSharedContext();
    WebEngineSetup::installSharedContext();
    qInstallMessageHandler(g_testHandler);
    int rc = 0;
    {
        TstWebView test;
        rc = QTest::qExec(&test, argc, argv);
    }
    WebEngineSetup::releaseSharedContext();
    return rc;
}

#include "webview_test.moc"
