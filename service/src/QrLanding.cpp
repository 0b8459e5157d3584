// The landing page of the client's own QR codes: "/qr/u/<id>" and "/qr/g/<id>" answer
// a small HTML page naming the user or the group, for a phone camera that opens the
// code's address in a browser.
#include "LocalService_p.h"

namespace Service {

namespace {

HttpReply htmlPage(int status, const QString &title, const QString &body)
{
    HttpReply reply;
    reply.status = status;
    reply.rawSet = true;
    reply.contentType = "text/html; charset=utf-8";
    reply.headers = {{"X-Content-Type-Options", "nosniff"},
                     {"Content-Security-Policy", "default-src 'none'"},
                     {"Cache-Control", "no-store"}};
    // Names are the users' own texts: escaped, never markup.
    reply.raw = QStringLiteral(
                    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width\">"
                    "<title>%1</title></head>\n<body><h1>%1</h1>\n<p>%2</p></body></html>\n")
                    .arg(title.toHtmlEscaped(), body.toHtmlEscaped())
                    .toUtf8();
    return reply;
}

} // namespace

HttpReply LocalServicePrivate::handleQrLanding(const HttpRequest &request, const QString &path)
{
    if (request.method() != HttpRequest::Method::Get && request.method() != HttpRequest::Method::Head)
        return fail(405, QStringLiteral("Method not allowed"));
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() == 4 && parts[2] == QLatin1String("u")) {
        if (const User *u = store.user(parts[3]))
            return htmlPage(
                200, u->name.isEmpty() ? u->username : u->name,
                QStringLiteral("Kavrel user %1. Scan this code in the Kavrel app to start chatting.").arg(u->username));
    } else if (parts.size() == 4 && parts[2] == QLatin1String("g")) {
        if (const Group *g = store.group(parts[3]); g && !g->dissolved)
            return htmlPage(200, g->title,
                            QStringLiteral("Kavrel group chat. Scan this code in the Kavrel app to join."));
    }
    return htmlPage(404, QStringLiteral("Not found"), QStringLiteral("This code names no user or group."));
}

} // namespace Service
