#pragma once

#include <QObject>
#include <QQuickWebEngineProfile>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QtQml/qqmlregistration.h>

class FirstRequestHeaders;

// The web view page's side that needs the web engine: its own profile (the
// application name in the user agent, the "Referer" of the first request) and the
// certificate decision for the service's own pages. It lives in a QML module of its
// own that the engine loads with the first web page, so the program itself does not
// link the web engine; what it needs of the settings comes in as properties.
class WebEngineBridge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWebEngineProfile *profile READ profile CONSTANT)
    Q_PROPERTY(QUrl initialUrl READ initialUrl WRITE setInitialUrl NOTIFY initialUrlChanged)
    // The WebEngineView whose certificate errors this decides.
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
    // The configured service ("https://host:port") and the CA file its chain must chain to.
    Q_PROPERTY(QUrl serviceUrl MEMBER m_serviceUrl NOTIFY trustChanged)
    Q_PROPERTY(QString caFile MEMBER m_caFile NOTIFY trustChanged)

public:
    static inline const QByteArray kAppName = "quessa";
    static inline const QByteArray kFirstReferer = "H5 Referer";

    explicit WebEngineBridge(QObject *parent = nullptr);
    ~WebEngineBridge() override;

    QQuickWebEngineProfile *profile() const { return m_profile; }
    QUrl initialUrl() const { return m_initialUrl; }
    void setInitialUrl(const QUrl &url);
    QObject *view() const { return m_view; }
    void setView(QObject *view);

    // Accepts exactly a chain for the service's origin that the CA file signed; every
    // other error is refused.
    static bool trusts(const QWebEngineCertificateError &error, const QUrl &serviceUrl, const QString &caFile);

signals:
    void initialUrlChanged();
    void viewChanged();
    void trustChanged();

private slots:
    void decideCertificate(const QWebEngineCertificateError &error);

private:
    QObject *m_view = nullptr;
    QQuickWebEngineProfile *m_profile = nullptr;
    FirstRequestHeaders *m_interceptor = nullptr;
    QUrl m_initialUrl;
    QUrl m_serviceUrl;
    QString m_caFile;
};
