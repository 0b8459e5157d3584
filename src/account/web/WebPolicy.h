#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

// What the web view may do with an address, and whom it trusts. No WebEngine here:
// the rules are plain functions the view and the tests call.
namespace WebPolicy {

// What happens to an address the view is about to leave for.
enum class Outside {
    Drop, // not web-like and nothing to hand out (or not asked for by a click)
    Open, // handed to the system at once (mail, telephone)
    Ask,  // handed to the system only after the user agrees
};

// Loaded inside the view: http, https, data and about:blank.
bool loadsInside(const QUrl &url);
// An address that does not load inside, asked for by a user's click or not.
Outside outside(const QUrl &url, bool userClick);
// "Open in browser": only http(s) addresses reach the system.
bool opensInBrowser(const QUrl &url);

// The origin of the service's own pages, from the settings ("https://host:port").
bool isServiceOrigin(const QUrl &url, const QUrl &service);
// Whether chain (leaf first) is valid for host under the PEM CA file alone.
bool chainTrustedBy(const QList<QSslCertificate> &chain, const QString &host, const QString &caFile);

} // namespace WebPolicy
