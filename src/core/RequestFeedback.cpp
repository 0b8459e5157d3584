/*
 * Routes user feedback through one process-wide pointer. While that pointer is null, get() returns
 * a static fallback object, so callers need no null check. The fallback writes log lines and drops
 * the callbacks it is given without calling them. Its one lasting effect is at the end of a
 * session, where a static helper clears the stored and in-memory session state without needing an
 * instance.
 */
#include "core/RequestFeedback.h"

#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Log.h"
#include "core/VymEncrypt.h"

#include <QDebug>
#include <QLoggingCategory>

namespace {
HeadlessRequestFeedback g_headless;
RequestFeedback *g_current = nullptr;
} // namespace

void RequestFeedback::set(RequestFeedback *feedback)
{
    g_current = feedback;
}

RequestFeedback *RequestFeedback::get()
{
    return g_current ? g_current : &g_headless;
}

// The texts below come from the service; they carry no secrets, but stay out of the
// log anyway: only the kind of feedback is written.
void HeadlessRequestFeedback::toast(const QString &)
{
    qCInfo(lcFeedback) << "toast";
}

void HeadlessRequestFeedback::dialog(const QString &, const QString &, std::function<void()>)
{
    qCInfo(lcFeedback) << "dialog (no views; left unanswered)";
}

void HeadlessRequestFeedback::confirm(const QString &, const QString &, const QString &, std::function<void()>,
                                      std::function<void()>)
{
    qCInfo(lcFeedback) << "confirm (no views; left unanswered)";
}

void HeadlessRequestFeedback::back()
{
    qCInfo(lcFeedback) << "back";
}

void HeadlessRequestFeedback::navigateReplace(const QString &path)
{
    // The query stays out of the log: "/a/b?id=7" is written as "/a/b".
    qCInfo(lcFeedback) << "navigate (replace)" << QUrl(path).path();
}

QCoro::Task<void> HeadlessRequestFeedback::sessionExpired()
{
    qCInfo(lcFeedback) << "session ended by the service";
    // Nothing is awaited before this, so the state is already cleared when the caller gets the
    // task back.
    clearSessionState();
    co_return;
}

void HeadlessRequestFeedback::offerUpdate(const UpdateOffer &offer, std::function<void()>)
{
    qCInfo(lcFeedback) << "update offered" << offer.version << offer.build << (offer.forced ? "(forced)" : "");
}

void HeadlessRequestFeedback::openExternal(const QUrl &url)
{
    // User name, password and query are cut off, as an address can carry access data there.
    qCInfo(lcFeedback) << "open externally" << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

void HeadlessRequestFeedback::clearSessionState()
{
    LocalStorage::remove(QStringLiteral("token"));
    LocalStorage::remove(QStringLiteral("info"));
    VymEncrypt::clearUserPem();
    Global::instance()->setUserInfo(UserInfo());
}
