// Global's network helpers: whether a web file exists, the picture cache's path for an
// address, and the update check.
#include "core/Global.h"

#include "core/HttpFileCache.h"
#include "core/Request.h"
#include "core/RequestFeedback.h"
#include "core/api/app_api_p.h"
#include "core/Log.h"
#include "core/ReplyWait_p.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

QCoro::Task<bool> Global::isNetworkFileExists(QString address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        co_return false;

    QNetworkRequest request(url);
    // A redirect is an answer of its own (not 200), never followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(Request::httpClient()->head(request),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // A check that cannot be answered soon answers false.
    QTimer::singleShot(Request::timeouts().inactivity, reply.get(), [r = reply.get()] {
        if (!r->isFinished())
            r->abort();
    });
    ReplyWait replyDone(reply.get());
    co_await replyDone.done();
    co_return reply->isFinished() && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QCoro::Task<QString> Global::findImageCachePath(QString address)
{
    co_return HttpFileCache::instance()->cachedPath(address);
}

QCoro::Task<void> Global::checkUpdate()
{
    api::Reply reply;
    try {
        reply = co_await api::checkAppUpdate();
    } catch (const RequestError &) {
        co_return; // its toast has been shown
    }
    const QVariant data = reply.data;
    if (data.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap info = data.toMap();
    RequestFeedback::UpdateOffer offer;
    offer.version = info.value(QStringLiteral("version")).toString();
    offer.build = info.value(QStringLiteral("build")).toString();
    offer.text = info.value(QStringLiteral("text")).toString();
    offer.file = info.value(QStringLiteral("file")).toString();
    offer.forced = info.value(QStringLiteral("update_status")).toInt() == 2;
    const QUrl file(offer.file);
    const QString scheme = file.scheme().toLower();
    RequestFeedback::get()->offerUpdate(offer, [file, scheme] {
        // Only a web address is handed to the system, never a local program.
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            RequestFeedback::get()->openExternal(file);
        else
            qCWarning(lcGlobalNet) << "update address is not a web address";
    });
}

void Global::startCheckUpdate()
{
    checkUpdate();
}
