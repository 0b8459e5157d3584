#include "account/web/WebViewSupport.h"

#include "core/AppRouter.h"
#include "core/Config.h"
#include "core/Localization.h"
#include "core/UI.h"
#include "account/web/WebPolicy.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

#include <cstdio>
#include <future>
#include <unistd.h>

// The toolkit's global share context, which it would otherwise make itself, on the
// interface thread, inside the application object's constructor.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

QUrl WebViewSupport::serviceUrl()
{
    return QUrl(Config::serviceUrl());
}

QString WebViewSupport::caFile()
{
    return Config::caFile();
}

QUrl WebViewSupport::startUrl(const QString &url)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    return WebPolicy::loadsInside(address) ? address : QUrl(QStringLiteral("about:blank"));
}

bool WebViewSupport::loadsInside(const QUrl &url)
{
    return WebPolicy::loadsInside(url);
}

bool WebViewSupport::leaveView(const QUrl &url, bool userClick)
{
    switch (WebPolicy::outside(url, userClick)) {
    case WebPolicy::Outside::Drop:
        return false;
    case WebPolicy::Outside::Open:
        AppRouter::goToUrl(url.toString());
        return true;
    case WebPolicy::Outside::Ask: {
        const QString text = url.toString();
        UI::confirm(lg(QStringLiteral("Open")) + QLatin1Char('\n') + text, [text] { AppRouter::goToUrl(text); });
        return true;
    }
    }
    return false;
}

bool WebViewSupport::openInBrowser(const QUrl &url)
{
    if (!WebPolicy::opensInBrowser(url))
        return false;
    return AppRouter::goToUrl(url.toString());
}

void WebViewSupport::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

namespace WebEngineSetup {

void beforeApplication()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "Running as root: web pages open without the browser's sandbox.\n");
    }
    // What the engine's own initialisation sets, done here so the program need not
    // link it: OpenGL, and (startSharedContext) a context shared with every window.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

namespace {
std::future<QOpenGLContext *> &pendingContext()
{
    static std::future<QOpenGLContext *> pending;
    return pending;
}
QOpenGLContext *g_shared = nullptr;
QtMessageHandler g_beforeAttribute = nullptr;

void dropLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("AA_ShareOpenGLContexts")))
        return;
    g_beforeAttribute(type, context, text);
}
} // namespace

void startSharedContext()
{
    if (g_shared || pendingContext().valid() || !qGuiApp)
        return;
    // Set before the event loop runs, so the toolkit takes it as set before the start. Set
    // before the application, it would make the context itself, on the interface thread; its
    // warning that the attribute comes late is therefore expected, and only that one is dropped.
    g_beforeAttribute = qInstallMessageHandler(dropLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(g_beforeAttribute);
    QThread *const home = qGuiApp->thread();
    const QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    pendingContext() = std::async(std::launch::async, [home, format]() -> QOpenGLContext * {
        auto *context = new QOpenGLContext;
        context->setFormat(format);
        if (!context->create()) {
            delete context;
            return nullptr;
        }
        // Its share group too: deleting the last context of a group deletes the group at
        // once only on the group's own thread, and this one ends before then.
        context->shareGroup()->moveToThread(home);
        context->moveToThread(home);
        return context;
    });
}

void installSharedContext()
{
    if (!pendingContext().valid())
        return;
    g_shared = pendingContext().get();
    if (!g_shared) {
        // Windows then draw on their own; only the web view needs the sharing.
        std::fprintf(stderr, "no OpenGL context to share with the web view\n");
        return;
    }
    qt_gl_set_global_share_context(g_shared);
}

void releaseSharedContext()
{
    installSharedContext();
    if (!g_shared)
        return;
    if (qt_gl_global_share_context() == g_shared)
        qt_gl_set_global_share_context(nullptr);
    delete std::exchange(g_shared, nullptr);
}

} // namespace WebEngineSetup
