/*
 * Gives the web view a profile of its own, puts an extra header on its first page load and rules
 * on its certificate errors. Setting the initial URL arms an interceptor on the profile, and the
 * first main-frame request for exactly that URL carries the header. Certificate errors of the
 * attached view are deferred, judged at once against the service URL and the CA file, and answered
 * on the next pass of the event loop.
 */
#include "webview/WebEngineBridge_p.h"

#include "account/web/WebPolicy.h"

#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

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
        info.setHttpHeader("Referer", WebEngineBridge::kFirstReferer);
    }

private:
    QUrl m_first;
    std::atomic_bool m_done = false;
};

WebEngineBridge::WebEngineBridge(QObject *parent)
    : QObject(parent), m_profile(new QQuickWebEngineProfile(this)), m_interceptor(new FirstRequestHeaders(this))
{
    m_profile->setHttpUserAgent(m_profile->httpUserAgent() + QLatin1Char(' ') + QString::fromLatin1(kAppName));
    m_profile->setUrlRequestInterceptor(m_interceptor);
}

WebEngineBridge::~WebEngineBridge()
{
    // Both objects are children, deleted after this body, so the profile lets go of the
    // interceptor first.
    m_profile->setUrlRequestInterceptor(nullptr);
}

void WebEngineBridge::setInitialUrl(const QUrl &url)
{
    // The same URL again does not re-arm the header.
    if (m_initialUrl == url)
        return;
    m_initialUrl = url;
    // Armed before the signal, so a view that loads on initialUrlChanged already gets the header.
    m_interceptor->setFirst(url);
    emit initialUrlChanged();
}

void WebEngineBridge::setView(QObject *view)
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

void WebEngineBridge::decideCertificate(const QWebEngineCertificateError &error)
{
    // Deferred and answered on the next pass of the event loop, once the engine's own
    // handling of the signal has finished.
    QWebEngineCertificateError answer = error;
    answer.defer();
    const bool trusted = trusts(answer, m_serviceUrl, m_caFile);
    // With this as context, the answer is dropped if the bridge is destroyed first.
    QTimer::singleShot(0, this, [answer, trusted]() mutable {
        if (!trusted) {
            answer.rejectCertificate();
            return;
        }
        answer.acceptCertificate();
    });
}

bool WebEngineBridge::trusts(const QWebEngineCertificateError &error, const QUrl &serviceUrl, const QString &caFile)
{
    if (!WebPolicy::isServiceOrigin(error.url(), serviceUrl))
        return false;
    return WebPolicy::chainTrustedBy(error.certificateChain(), serviceUrl.host(), caFile);
}
