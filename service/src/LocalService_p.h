#pragma once

#include "HttpTransport.h"
#include "LocalService.h"
#include "Multipart.h"
#include "ServiceStore.h"
#include "TlsMaterial.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QThreadPool>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>

namespace Service {

// One reply of the REST or file interface.
struct HttpReply
{
    int status = 200;
    QJsonObject json;
    QByteArray raw; // sent instead of json when rawSet
    bool rawSet = false;
    QByteArray contentType = "application/json";
    qint64 contentLength = -1; // for HEAD: the length a GET would send
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hold = false; // kept until released
};

// A scripted reply waiting for release, with the responder of its request.
struct HeldReply
{
    HttpResponder responder;
    HttpReply reply;
    bool head = false;
};

struct RequestContext
{
    const HttpRequest &request;
    QString path;
    QStringList args; // the {} segments of the route
    Multipart::Form form;
    Service::Session *session = nullptr;
    QString userId;
    QJsonObject *log = nullptr; // the log entry being built (fields are added here)
    bool chinese = false;       // the service's own texts answer in Chinese ("Lang")
};

struct SmsCode
{
    QString code;
    QElapsedTimer issued;
    int attempts = 0;
};

struct StoredFile
{
    QString id;
    QString name;
    QString path;
    QByteArray contentType;
    qint64 size = 0;
};

class LocalServicePrivate
{
public:
    explicit LocalServicePrivate(LocalService *q) : q(q) {}

    struct Connection
    {
        quint64 id = 0;
        QPointer<QWebSocket> ws;
        QString token;
        QString userId;
        QString clientMd5;
        bool chat = false;    // subscribed to "chat"
        bool closing = false; // its peer stopped reading; the abort is on its way
        QElapsedTimer lastHeard;
    };

    using Handler = HttpReply (LocalServicePrivate::*)(RequestContext &);
    struct Route
    {
        HttpRequest::Methods methods;
        QStringList segments; // "{}" matches one segment
        bool auth = true;
        qint64 maxBody = 1024 * 1024;
        Handler handler = nullptr;
    };

    LocalService *q;
    LocalService::Options opt;
    std::unique_ptr<HttpTransport> http;
    TlsMaterial tls;
    Service::Store store;
    quint16 port = 0;
    QString baseUrl;
    QString error;
    QString adminToken;
    bool running = false;

    QList<Route> routes;
    QList<LocalService::ScriptedReply> scripts;
    QList<HeldReply> held;
    QJsonArray requests;
    std::deque<QJsonObject> frames;
    quint64 logSeq = 0;

    QHash<quint64, Connection> connections;
    quint64 nextConnectionId = 0;
    QTimer pingTimer;
    bool pingsPaused = false;
    bool refuseHandshakes = false;

    QHash<QString, SmsCode> smsCodes; // "type|country|phone"
    QHash<QString, QString> lastSms;  // "country|phone" -> code (test control)
    QHash<QString, StoredFile> files;

    // LocalService.cpp
    void say(const QString &line) const;
    // Says why a chat frame was refused and keeps it for the admin control's answer.
    void refuseChat(const QString &line);
    QString chatRefusal;
    // The seed's "messages", stored and queued; an error text or empty.
    QString seedMessages(const QJsonValue &list);
    static QString now();
    void logRequest(QJsonObject entry);
    void logFrame(QJsonObject entry);
    void acceptSocket(QWebSocket *ws);
    // Frames are read and opened (the RSA part) on a thread pool as they arrive and
    // handled in their order of arrival per connection.
    struct Opened
    {
        qint64 bytes = -1;     // of the UTF-8 text; -1: not read ahead
        bool isObject = false; // the text is a JSON object
        QJsonObject envelope;  // kept when it was not opened ahead
        QString token;
        QByteArray key; // the private key it was opened with; empty: not tried
        bool opens = false;
        qint64 innerBytes = 0;
        bool innerIsObject = false;
        QJsonObject inner;
        QJsonObject summary; // what the frame log keeps of it
    };
    // The result of a job on the pool, handed back to the event loop's thread.
    template<typename T>
    struct Job
    {
        std::atomic<bool> done{false};
        T result; // once done
    };
    struct Inbound
    {
        QString text;
        std::shared_ptr<Job<Opened>> opened; // null: nothing read ahead
    };
    QHash<quint64, QList<Inbound>> inboxes;
    // Sealing (two RSA operations per frame) and the JSON around it run on the same pool;
    // a connection's frames leave in the order they were handed over.
    struct Sealed
    {
        QString text;    // what goes on the socket; empty: nothing
        QJsonObject log; // the frame log's entry once it is sent
    };
    struct Outbound
    {
        std::shared_ptr<Job<Sealed>> sealed; // null: `ready` is what is sent
        Sealed ready;
    };
    QHash<quint64, QList<Outbound>> outboxes;
    // Finished jobs wake the event loop once for all of them, not once each.
    std::mutex jobsMutex;
    std::condition_variable jobsDone;
    QSet<quint64> jobsReady; // connections with a finished job
    bool wakePosted = false;
    void jobFinished(quint64 connectionId);
    void drainReady();
    QThreadPool openers; // after what its jobs touch: destroyed (and waited for) first
    void receiveText(quint64 connectionId, const QString &text);
    void drainInbox(quint64 connectionId);
    void onText(quint64 connectionId, const QString &text, const Opened *opened = nullptr);
    void queueSend(Connection &c, Outbound out);
    void drainOutbox(quint64 connectionId);
    // Waits for the connection's frames still being sealed and sends them (before a close).
    void finishOutbox(quint64 connectionId);
    void onPingTick();
    Connection *connection(quint64 id);
    QList<Connection *> connectionsOf(const QString &userId, bool chatOnly);
    void dropFrame(Connection &c, const QString &why, const QString &text = {});
    // Seals for the connection's user and sends it; false when the user has no keys.
    bool sendSealed(Connection &c, const QJsonObject &inner);
    void sendPlain(Connection &c, const QJsonObject &inner);
    void sendNoLogin(Connection &c, bool sealed);
    // Closes a socket whose peer leaves more than opt.maxSendBufferBytes unread.
    void checkSendBuffer(Connection &c);
    void endSessions(const QStringList &tokens);

    // Per-user key pair, made once and kept in the database.
    const QPair<QByteArray, QByteArray> &userKeys(const QString &userId) { return store.userKeys(userId); }

    // Changes become durable together: frames handled in one pass of the event loop
    // share one commit, and what tells a client about them is sent after it.
    QTimer flushTimer;
    QList<std::function<void()>> afterCommit;
    struct Committing
    {
        qint64 ticket;
        QList<std::function<void()>> sends;
    };
    std::deque<Committing> committing; // handed to the database, in order
    QElapsedTimer lastCommit;          // when the last one was handed over
    qint64 handOverChanges();
    // Commits and waits for it (REST replies are sent after this).
    bool flush();
    // Hands the changes over without waiting (the push channel); the sends follow.
    void flushSoon();
    void onCommitted();
    bool runCommitted();
    void scheduleFlush();
    // Sends the queued item to the user's "chat" sockets once it is committed.
    void sendQueuedAfterCommit(const QString &userId, qint64 seq, quint64 skipConnection = 0);

    // ChatRelay.cpp
    void handleChat(Connection *from, const QString &senderId, const QJsonObject &data);
    void handleMessage(Connection *from, const QString &senderId, const QJsonObject &data);
    void handleCall(Connection *from, const QString &senderId, const QJsonObject &data);
    void handleRead(Connection *from, const QString &senderId, const QString &uuid);
    void handleRecall(Connection *from, const QString &senderId, const QString &uuid);
    // A response {"type":"response","uuid","data"} to every socket of the user, queued
    // for the catch-up unless it is only for one connection.
    void respond(const QString &userId, const QString &uuid, const QString &what);
    void respondTo(Connection *c, const QString &uuid, const QString &what);
    void deliver(const QString &userId, const QJsonObject &message, quint64 skipConnection = 0);
    QJsonObject messageView(const Service::StoredMessage &m, const QString &receiverId) const;

    // RestApi.cpp
    void buildRoutes();
    void dispatch(const HttpRequest &request, const HttpResponder &responder);
    static HttpResponse toResponse(const HttpReply &reply, bool head);
    // The largest body the request's route takes; judged before the body is read.
    qint64 bodyLimit(const HttpRequest &request) const;
    HttpReply handleApi(const HttpRequest &request, const QString &path, QJsonObject &log);
    HttpReply handleFile(const HttpRequest &request, const QString &path);
    static HttpReply ok(const QJsonValue &data = QJsonValue(), const QString &message = QStringLiteral("ok"));
    static HttpReply fail(int status, const QString &message, const QString &type = {}, const QString &data = {});
    QString decryptField(const RequestContext &ctx, const QString &name, bool *ok) const;
    bool checkSmsCode(const QString &type, const QString &country, const QString &phone, const QString &code);
    QString storeUpload(const Multipart::Part &part, QString *thumbUrl, bool makeThumb);
    QString fileUrl(const StoredFile &f) const;
    bool isOwnFileUrl(const QString &url) const;

    // Shared by the endpoint files.
    // An image under "file", stored; on failure *error is the reply and the result empty.
    QString storeImage(const RequestContext &ctx, HttpReply *error);
    static bool validPhone(const QString &country, const QString &phone);
    // The form's "country_num", "86" when it is left out.
    static QString formCountry(const RequestContext &ctx);
    // A form or query switch: "true"/"1" or "false"/"0".
    static bool readFlag(const QString &text, bool *value);
    // Query parameters of a GET.
    static QString query(const RequestContext &ctx, const QString &name);
    // "data" = the page of items, "meta" = {"current_page", "last_page", "per_page", "total"};
    // "page" from 1, "pagesize" 1 to 100 (default 20).
    static HttpReply pagedReply(const RequestContext &ctx, const QJsonArray &items);
    // The password field of a form, RSA-encrypted, checked against the user's.
    bool checkPassword(const RequestContext &ctx, const QString &field, HttpReply *error);

    // What a group operation needs of the caller.
    enum class GroupRole { Member, ActiveMember, Manager, Creator };
    // The group of the id when the caller holds the role (an active group for every
    // role but Member); otherwise null with *error set.
    Service::Group *groupFor(const RequestContext &ctx, const QString &groupId, GroupRole role, HttpReply *error,
                             const QString &deniedText = {});
    // A "tip" message from the service to the receivers' group conversation.
    void groupTip(const Service::Group &g, const QStringList &receivers, const QString &text, const QJsonObject &params,
                  const QJsonObject &update = {});
    QJsonObject tipUser(const Service::User &u) const;
    // Takes the user out of the group (admins, prefs); tells the remaining members.
    void leaveGroup(Service::Group &g, const QString &userId);
    void dissolveGroup(Service::Group &g, const QString &byUserId);
    // A group switch of the managers ("allow_invite", "stop_chat", ...).
    HttpReply setGroupSwitch(RequestContext &ctx, bool Service::Group::*field, const char *tipText);
    // A switch of the member's own ("is_top", "remind", "show_nick").
    HttpReply setMemberSwitch(RequestContext &ctx, bool Service::MemberPrefs::*field);
    // A friend-path switch of the caller's own notes about another user.
    HttpReply setContactSwitch(RequestContext &ctx, bool Service::ContactPrefs::*field, bool value);
    // A profile text of the signed-in user; `check` gives an error text or empty.
    HttpReply setProfileText(RequestContext &ctx, const QString &field, QString Service::User::*member,
                             const std::function<QString(const QString &)> &check);

    HttpReply apiLogin(RequestContext &ctx);
    HttpReply apiRegister(RequestContext &ctx);
    HttpReply apiSendSms(RequestContext &ctx);
    HttpReply apiFindPassword(RequestContext &ctx);
    HttpReply apiUploadAvatar(RequestContext &ctx);
    HttpReply apiUserInfo(RequestContext &ctx);
    HttpReply apiUserLogout(RequestContext &ctx);
    HttpReply apiUserSettings(RequestContext &ctx);
    HttpReply apiNotifySystem(RequestContext &ctx);
    HttpReply apiFriendList(RequestContext &ctx);
    HttpReply apiFriendInfo(RequestContext &ctx);
    HttpReply apiGroup(RequestContext &ctx);
    HttpReply apiOfflineMessages(RequestContext &ctx);
    HttpReply apiChatUpload(RequestContext &ctx);

    // AccountApi.cpp
    HttpReply apiDevices(RequestContext &ctx);
    HttpReply apiRemoveDevice(RequestContext &ctx);
    HttpReply apiUpdateName(RequestContext &ctx);
    HttpReply apiUpdateUsername(RequestContext &ctx);
    HttpReply apiUpdateHomepage(RequestContext &ctx);
    HttpReply apiUpdateBio(RequestContext &ctx);
    HttpReply apiUserAvatar(RequestContext &ctx);
    HttpReply apiUpdatePassword(RequestContext &ctx);
    HttpReply apiBindPhone(RequestContext &ctx);
    HttpReply apiRemoveUser(RequestContext &ctx);
    HttpReply apiNotifyList(RequestContext &ctx);
    HttpReply apiMpCommonly(RequestContext &ctx);
    HttpReply apiMpFavorite(RequestContext &ctx);
    HttpReply apiWorkScreen(RequestContext &ctx);
    // "/web/echo": a page that shows the request headers it got.
    static HttpReply webEcho(const HttpRequest &request);
    HttpReply apiCheckUpdate(RequestContext &ctx);

    // ContactApi.cpp
    HttpReply apiBlackList(RequestContext &ctx);
    HttpReply apiFriendSearch(RequestContext &ctx);
    HttpReply apiFriendAdd(RequestContext &ctx);
    HttpReply apiFriendDelete(RequestContext &ctx);
    HttpReply apiFriendBlack(RequestContext &ctx);
    HttpReply apiFriendBlackOut(RequestContext &ctx);
    HttpReply apiFriendTop(RequestContext &ctx);
    HttpReply apiFriendCancelTop(RequestContext &ctx);
    HttpReply apiFriendRemind(RequestContext &ctx);
    HttpReply apiFriendCancelRemind(RequestContext &ctx);
    HttpReply apiFriendRemark(RequestContext &ctx);

    // GroupApi.cpp
    HttpReply apiGroupList(RequestContext &ctx);
    HttpReply apiCreateGroup(RequestContext &ctx);
    HttpReply apiGroupSimpleInfo(RequestContext &ctx);
    HttpReply apiGroupMembers(RequestContext &ctx);
    HttpReply apiInviteJoinGroup(RequestContext &ctx);
    HttpReply apiJoinGroup(RequestContext &ctx);
    HttpReply apiOutGroup(RequestContext &ctx);
    HttpReply apiStopGroup(RequestContext &ctx);
    HttpReply apiRemoveGroupMembers(RequestContext &ctx);
    HttpReply apiSetGroupAdmin(RequestContext &ctx);
    HttpReply apiCancelGroupAdmin(RequestContext &ctx);
    HttpReply apiMemberStopChat(RequestContext &ctx);
    HttpReply apiGroupAllowInvite(RequestContext &ctx);
    HttpReply apiGroupStopChat(RequestContext &ctx);
    HttpReply apiGroupNeedValidate(RequestContext &ctx);
    HttpReply apiGroupCanAddFriend(RequestContext &ctx);
    HttpReply apiGroupShowNick(RequestContext &ctx);
    HttpReply apiGroupIsTop(RequestContext &ctx);
    HttpReply apiGroupRemind(RequestContext &ctx);
    HttpReply apiGroupNick(RequestContext &ctx);
    HttpReply apiGroupName(RequestContext &ctx);
    HttpReply apiGroupRemarkTitle(RequestContext &ctx);
    HttpReply apiGroupLogo(RequestContext &ctx);

    // AdminApi.cpp
    HttpReply handleAdmin(const HttpRequest &request, const QString &path);
    // QrLanding.cpp: the page behind the client's own QR codes.
    HttpReply handleQrLanding(const HttpRequest &request, const QString &path);
};

} // namespace Service
