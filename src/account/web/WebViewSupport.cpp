#include "WebViewSupport.h"

#include "AppRouter.h"
#include "Config.h"
#include "Localization.h"
#include "UI.h"
#include "WebPolicy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

// Adds the extra header of the page's first request, once.
class FirstRequestHeaders : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void setFirst(const QUrl &url)
    {
        m_first = url;
        m_done = false;
    }

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (m_done || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame
            || info.requestUrl() != m_first)
            return;
        m_done = true;
        info.setHttpHeader("Referer", WebViewSupport::kFirstReferer);
    }

private:
    QUrl m_first;
    std::atomic_bool m_done = false;
};

WebViewSupport::WebViewSupport(QObject *parent)
    : QObject(parent), m_profile(new QQuickWebEngineProfile(this)), m_interceptor(new FirstRequestHeaders(this))
{
    m_profile->setHttpUserAgent(m_profile->httpUserAgent() + QLatin1Char(' ') + QString::fromLatin1(kAppName));
    m_profile->setUrlRequestInterceptor(m_interceptor);
}

WebViewSupport::~WebViewSupport()
{
    m_profile->setUrlRequestInterceptor(nullptr);
}

void WebViewSupport::setInitialUrl(const QUrl &url)
{
    if (m_initialUrl == url)
        return;
    m_initialUrl = url;
    m_interceptor->setFirst(url);
    emit initialUrlChanged();
}

QUrl WebViewSupport::startUrl(const QString &url)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    return WebPolicy::loadsInside(address) ? address : QUrl(QStringLiteral("about:blank"));
}

void WebViewSupport::setView(QObject *view)
{
    if (m_view == view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    // Decided here rather than in QML: this engine version's certificate error is no
    // QML value type.
    if (m_view) {
        connect(m_view, SIGNAL(certificateError(QWebEngineCertificateError)), this,
                SLOT(decideCertificate(QWebEngineCertificateError)));
    }
    emit viewChanged();
}

void WebViewSupport::decideCertificate(const QWebEngineCertificateError &error)
{
    // Deferred and answered on the next pass of the event loop, once the engine's own
    // handling of the signal has finished.
    QWebEngineCertificateError answer = error;
    answer.defer();
    const bool trusted = trusts(answer);
    QTimer::singleShot(0, this, [this, answer, trusted]() mutable {
        if (!trusted) {
            answer.rejectCertificate();
            return;
        }
        answer.acceptCertificate();
    });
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
        UI::confirm(lg(QStringLiteral("Open")) + QLatin1Char('\n')
                        + text,
                    [text] { AppRouter::goToUrl(text); });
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

bool WebViewSupport::trusts(const QWebEngineCertificateError &error)
{
    const QUrl service(Config::serviceUrl());
    if (!WebPolicy::isServiceOrigin(error.url(), service))
        return false;
    return WebPolicy::chainTrustedBy(error.certificateChain(), service.host(), Config::caFile());
}

namespace WebEngineSetup {

void beforeApplication()
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "Running as root: web pages open without the browser's sandbox.\n");
    }
    QtWebEngineQuick::initialize();
}

} // namespace WebEngineSetup
