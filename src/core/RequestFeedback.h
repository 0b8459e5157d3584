#pragma once

#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>

// What the network code needs of the user interface: toasts, the service's dialogs,
// page moves, the end of a session and the update offer. The core has no views of its
// own, so the UI installs its implementation at start-up; until then (and in tests
// that install nothing else) a headless one logs and clears the session state.
class RequestFeedback
{
public:
    virtual ~RequestFeedback() = default;

    // A short, non-blocking text.
    virtual void toast(const QString &text) = 0;
    // One-button dialog; an empty buttonText means the dialog's default. onClosed runs
    // after the dialog has closed.
    virtual void dialog(const QString &text, const QString &buttonText, std::function<void()> onClosed) = 0;
    // Two-button dialog; empty texts mean the defaults. Each callback runs after the
    // dialog has closed with that button.
    virtual void confirm(const QString &text, const QString &cancelText, const QString &confirmText,
                         std::function<void()> onConfirm, std::function<void()> onCancel) = 0;
    // Closes the current page (the page area's top page on the desktop) if it may.
    virtual void back() = 0;
    // Opens a route path in place of the current page.
    virtual void navigateReplace(const QString &path) = 0;
    // The session has ended on the service (HTTP 401): clear it, then open "/pages/login"
    // on the root navigator with the stack cleared.
    virtual QCoro::Task<void> sessionExpired() = 0;

    // The update check found a newer version. forced: no way to dismiss the offer;
    // onUpgrade runs each time the user picks "Upgrade" (the dialog stays open).
    struct UpdateOffer
    {
        QString version;
        QString build;
        QString text;
        QString file;
        bool forced = false;
    };
    virtual void offerUpdate(const UpdateOffer &offer, std::function<void()> onUpgrade) = 0;
    // Hands an address to the system (browser or download).
    virtual void openExternal(const QUrl &url) = 0;

    // The implementation in use; never null. set(nullptr) restores the headless one.
    // Ownership stays with the caller, who must reset it before destroying it.
    static void set(RequestFeedback *feedback);
    static RequestFeedback *get();
};

// Logs one line per call; sessionExpired removes "token" and "info", forgets the
// user's key pair and empties the signed-in user record.
class HeadlessRequestFeedback : public RequestFeedback
{
public:
    void toast(const QString &text) override;
    void dialog(const QString &text, const QString &buttonText, std::function<void()> onClosed) override;
    void confirm(const QString &text, const QString &cancelText, const QString &confirmText,
                 std::function<void()> onConfirm, std::function<void()> onCancel) override;
    void back() override;
    void navigateReplace(const QString &path) override;
    QCoro::Task<void> sessionExpired() override;
    void offerUpdate(const UpdateOffer &offer, std::function<void()> onUpgrade) override;
    void openExternal(const QUrl &url) override;

    // The part of sessionExpired that needs no views; the UI's version runs it too.
    static void clearSessionState();
};
