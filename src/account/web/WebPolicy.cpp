/*
 * Decides where a web address may go and whether a server's certificate chain leads to an
 * authority from a given file. outside() first asks loadsInside(), so an address the view can load
 * itself is never handed out. The functions keep no state, and whatever a check cannot settle in
 * chainTrustedBy() ends in false.
 */
#include "account/web/WebPolicy.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace WebPolicy {

namespace {

bool schemeIs(const QUrl &url, const char *scheme)
{
    return url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

} // namespace

bool loadsInside(const QUrl &url)
{
    if (schemeIs(url, "http") || schemeIs(url, "https"))
        return !url.host().isEmpty();
    if (schemeIs(url, "data"))
        return true;
    // For about:blank the path is "blank"; other about pages do not load.
    return schemeIs(url, "about") && url.path() == QLatin1String("blank");
}

Outside outside(const QUrl &url, bool userClick)
{
    // Without a click by the user nothing leaves the view, whatever the scheme.
    if (!userClick || !url.isValid() || url.scheme().isEmpty() || loadsInside(url))
        return Outside::Drop;
    if (schemeIs(url, "mailto") || schemeIs(url, "tel"))
        return Outside::Open;
    // Never handed out, even when asked: local files and the engine's own pages and scripts.
    for (const char *s :
         {"file", "javascript", "chrome", "about", "data", "blob", "filesystem", "view-source", "qrc"}) {
        if (schemeIs(url, s))
            return Outside::Drop;
    }
    return Outside::Ask;
}

bool opensInBrowser(const QUrl &url)
{
    return url.isValid() && (schemeIs(url, "http") || schemeIs(url, "https")) && !url.host().isEmpty();
}

bool isServiceOrigin(const QUrl &url, const QUrl &service)
{
    return schemeIs(url, "https") && schemeIs(service, "https") && !service.host().isEmpty()
           && url.host().compare(service.host(), Qt::CaseInsensitive) == 0 && url.port(443) == service.port(443);
}

bool chainTrustedBy(const QList<QSslCertificate> &chain, const QString &host, const QString &caFile)
{
    if (chain.isEmpty() || host.isEmpty() || caFile.isEmpty())
        return false;
    // A file that is missing or holds no PEM certificate gives an empty list and so a refusal.
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (authorities.isEmpty())
        return false;
    // The store starts empty and the system's authorities are not added, so only those from caFile
    // count.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    // The deleter frees the stack alone; the certificates in it belong to `chain`.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> untrusted(sk_X509_new_null(),
                                                                          [](STACK_OF(X509) * s) { sk_X509_free(s); });
    // Declared last and so freed first, before the store and stack it points to.
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    if (!store || !untrusted || !ctx)
        return false;
    for (const QSslCertificate &ca : authorities) {
        auto *x = static_cast<X509 *>(ca.handle());
        if (!x || X509_STORE_add_cert(store.get(), x) != 1)
            return false;
    }
    // Certificates after the first only help to build the path to an authority; being sent by the
    // server does not make them one.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        auto *x = static_cast<X509 *>(chain.at(i).handle());
        if (x)
            sk_X509_push(untrusted.get(), x);
    }
    auto *leaf = static_cast<X509 *>(chain.constFirst().handle());
    if (!leaf || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    QHostAddress address;
    // An IP address is matched against the certificate's address entries, a name against its host
    // names, so each needs its own call.
    if (address.setAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1)
            return false;
    } else if (X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) != 1) {
        return false;
    }
    // The result can also be negative on an internal error, so only exactly 1 passes.
    return X509_verify_cert(ctx.get()) == 1;
}

} // namespace WebPolicy
