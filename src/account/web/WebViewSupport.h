#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The web view page's side in the program: the rules for addresses that leave the view
// and what the engine's side (WebEngineBridge, loaded with the first web page) needs to
// know of the settings. No web engine here.
class WebViewSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The configured service and its CA file, for the certificate decision.
    Q_PROPERTY(QUrl serviceUrl READ serviceUrl CONSTANT)
    Q_PROPERTY(QString caFile READ caFile CONSTANT)

public:
    using QObject::QObject;

    static QUrl serviceUrl();
    static QString caFile();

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
};

namespace WebEngineSetup {
// Before the application object: OpenGL for the windows, and the engine's sandbox off
// only when running as root (said on the console). The engine itself is loaded with the
// first web page.
void beforeApplication();
// The context every window shares with the web engine. Made on a thread of its own
// while start-up goes on (loading the GL driver is a large part of a start); made
// current nowhere. Start right after the application object, before its event loop.
void startSharedContext();
// Waits for it and installs it; before the first window is shown.
void installSharedContext();
// After the last window is gone.
void releaseSharedContext();
} // namespace WebEngineSetup
