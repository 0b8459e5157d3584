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

#include <cstdio>
#include <unistd.h>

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
    // link it: a context shared with every window, on OpenGL.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace WebEngineSetup
