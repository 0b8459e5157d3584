#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <QWebEngineCertificateError>

#include <QQuickWebEngineProfile>
class FirstRequestHeaders;

// The web view page's side in C++: its own profile (the application name in the user
// agent, the "Referer" of the first request), the certificate decision for the
// service's own pages, and the rules for addresses that leave the view.
class WebViewSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(QUrl initialUrl READ initialUrl WRITE setInitialUrl NOTIFY initialUrlChanged)
    // The WebEngineView whose certificate errors this decides.
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)

public:
    static inline const QByteArray kAppName = "quessa";
    static inline const QByteArray kFirstReferer = "H5 Referer";

    explicit WebViewSupport(QObject *parent = nullptr);
    ~WebViewSupport() override;

    QQuickWebEngineProfile *profile() const { return m_profile; }
    QUrl initialUrl() const { return m_initialUrl; }
    void setInitialUrl(const QUrl &url);
    QObject *view() const { return m_view; }
    void setView(QObject *view);

    // The page's address as given: a web address, or about:blank for anything else.
    Q_INVOKABLE static QUrl startUrl(const QString &url);
    Q_INVOKABLE static bool loadsInside(const QUrl &url);
    // Hands an address the view will not load to the system: mail and telephone at
    // once, other schemes after a confirmation; only for a user's click. True when
    // something was handed out or asked.
    Q_INVOKABLE bool leaveView(const QUrl &url, bool userClick);
    // Only http(s).
    Q_INVOKABLE static bool openInBrowser(const QUrl &url);
    Q_INVOKABLE static void copyText(const QString &text);
    // Accepts exactly a chain for the configured service's origin that the configured
    // CA signed; every other error is refused.
    Q_INVOKABLE static bool trusts(const QWebEngineCertificateError &error);

signals:
    void initialUrlChanged();
    void viewChanged();

private slots:
    void decideCertificate(const QWebEngineCertificateError &error);

private:
    QObject *m_view = nullptr;
    QQuickWebEngineProfile *m_profile = nullptr;
    FirstRequestHeaders *m_interceptor = nullptr;
    QUrl m_initialUrl;
};

namespace WebEngineSetup {
// Before the application object: the engine's GL sharing, and its sandbox off only
// when running as root (said on the console). The engine itself starts with the first
// web page.
void beforeApplication();
} // namespace WebEngineSetup
