/*
 * Runs a local HTTPS and WebSocket service: start() prepares certificates, database, uploads and
 * listener, and stop() takes them down again. State changes are submitted to the store in batches,
 * and the replies and pushes that depend on them wait in afterCommit until their batch is durable.
 * Each push connection has an inbox and an outbox: parsing, opening and sealing of frames run on a
 * thread pool, while the queues keep arrival and send order and are drained on the event loop
 * thread. Connections are looked up by id, because a socket can vanish between two steps.
 */
#include "LocalService_p.h"

#include "crypto/Envelope.h"
#include "crypto/Crypto.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslKey>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Service {

namespace {

// Applies to the request log and the frame log separately; the oldest entries go first.
constexpr int kLogCapacity = 5000;
// These travel as ordinary text messages, not as WebSocket control frames, so they arrive through
// textMessageReceived like the JSON frames.
constexpr const char *kPingText = "ping";
constexpr const char *kPongText = "pong";
// A silent peer that also stopped reading never takes the close frame, and its socket
// would wait for that forever: it is ended outright after this.
constexpr int kSilentCloseGraceMs = 5000;

// Returns an empty string on success and the error text otherwise; *seed is written only on
// success. The root must be an object, so a valid JSON array is refused too.
QString readSeed(const QString &path, QJsonObject *seed)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the seed file %1: %2").arg(path, f.errorString());
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("the seed file %1 is not valid JSON (offset %2: %3)")
            .arg(path)
            .arg(parseError.offset)
            .arg(parseError.errorString());
    if (!doc.isObject())
        return QStringLiteral("the seed file %1 must hold a JSON object").arg(path);
    *seed = doc.object();
    return {};
}

// The pool's threads do the bulk work (RSA) at a lower priority than the event loop,
// so a flood of frames to open never starves the thread that accepts, answers and
// sends. Once per thread.
void lowerWorkerPriority()
{
#ifdef Q_OS_LINUX
    // The new value is relative to the current one, so without this flag a pool thread would drop
    // five steps further with each job it runs.
    thread_local bool lowered = false;
    if (lowered)
        return;
    // Set before the attempt, so a thread whose priority cannot be changed does not retry on each
    // job.
    lowered = true;
    // On Linux the nice value belongs to a thread, so passing the thread id leaves the event
    // loop's own priority alone.
    const auto tid = id_t(syscall(SYS_gettid));
    // getpriority can return -1 as a real priority, so errno is what tells a failure and must be
    // cleared first.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    // 19 is the weakest nice value: a thread at 0 goes to 5, one at 16 would reach 21 and is held
    // at 19.
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, std::min(current + 5, 19));
#endif
}

void trim(QJsonArray &log)
{
    while (log.size() > kLogCapacity)
        log.removeFirst();
}

} // namespace

// ---------------------------------------------------------------- lifecycle

LocalService::LocalService(QObject *parent) : QObject(parent), d(std::make_unique<LocalServicePrivate>(this))
{
    d->pingTimer.setTimerType(Qt::CoarseTimer);
    connect(&d->pingTimer, &QTimer::timeout, this, [this] { d->onPingTick(); });
    // Single shot with a zero interval: it fires once control is back in the event loop, so all
    // changes made in one pass share a commit.
    d->flushTimer.setSingleShot(true);
    d->flushTimer.setInterval(0);
    connect(&d->flushTimer, &QTimer::timeout, this, [this] { d->flushSoon(); });
    // The listener only posts an event, so onCommitted() runs on this object's thread from the
    // event loop and not inside the store's own call.
    d->store.setCommitListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { d->onCommitted(); }, Qt::QueuedConnection);
    });
    d->buildRoutes();
}

// stop() has to run while d is still alive, since it flushes the store and aborts the sockets.
LocalService::~LocalService()
{
    stop();
}

// Shorthand for the four common settings; everything else in Options keeps its default.
bool LocalService::start(const QString &dataDir, const QString &seedFile, const QHostAddress &address, quint16 port)
{
    Options o;
    o.dataDir = dataDir;
    o.seedFile = seedFile;
    o.address = address;
    o.port = port;
    return start(o);
}

// Starts from scratch each time: a running service is stopped first, and the new options replace
// the old ones. The listener opens only after certificates, state and uploads are ready, and the
// endpoint file is written after that, so it names a port that is already bound. On failure it
// returns false with the reason in errorString().
bool LocalService::start(const Options &options)
{
    // Closes the store as well, so the database files can be deleted below.
    stop();
    d->opt = options;
    d->error.clear();
    // Each failure path goes through here. running needs no reset, because stop() cleared it and
    // it is set again only at the very end.
    auto fail = [this](const QString &why) {
        d->error = why;
        d->http.reset();
        return false;
    };

    if (options.dataDir.isEmpty())
        return fail(QStringLiteral("no data folder given"));
    const QDir dir(options.dataDir);

    QStringList extraHosts;
    const QHostAddress &addr = options.address;
    if (!addr.isLoopback() && addr != QHostAddress::Any && addr != QHostAddress::AnyIPv4
        && addr != QHostAddress::AnyIPv6)
        extraHosts << addr.toString();
    QString tlsError;
    if (!d->tls.ensure(options.dataDir, extraHosts, &tlsError))
        return fail(tlsError);
    for (const QString &note : d->tls.notes())
        d->say(note);

    // The state of an earlier run is in DIR/service.db; a new database gets the seed.
    const QString dbFile = databaseFile();
    // The two suffixes are the side files SQLite keeps next to a database. They go together with
    // it, so that nothing of the old state is read into the new one.
    if (options.reset || !options.persist)
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(dbFile + suffix);
    // Stays true when persist is off, because open() is then skipped; such a run takes the seed at
    // each start.
    bool created = true;
    QString storeError;
    d->store.close();
    if (options.persist && !d->store.open(dbFile, &created, &storeError))
        return fail(storeError);
    if (created) {
        if (!options.seedFile.isEmpty()) {
            QJsonObject seed;
            const QString seedError = readSeed(options.seedFile, &seed);
            if (!seedError.isEmpty())
                return fail(seedError);
            if (!d->store.loadSeed(seed, &storeError))
                return fail(QStringLiteral("seed %1: %2").arg(options.seedFile, storeError));
            // Runs after loadSeed because the messages refer to users and groups that must already
            // be in the store.
            if (options.seedMessages)
                storeError = d->seedMessages(seed.value(QStringLiteral("messages")));
            if (!storeError.isEmpty())
                return fail(QStringLiteral("seed %1: %2").arg(options.seedFile, storeError));
        } else {
            d->store.loadSeed({}, &storeError);
        }
        // The initial state is committed before the listener exists, so no client sees a state
        // that could not be written.
        if (!d->store.commit(&storeError))
            return fail(QStringLiteral("database %1: %2").arg(dbFile, storeError));
    } else {
        d->say(QStringLiteral("state read from %1 (the seed is applied to a new database only)").arg(dbFile));
    }

    // Uploads of the service's own naming without a record (an earlier run's in
    // memory, or one started with --reset) are removed.
    if (!dir.mkpath(QStringLiteral("uploads")))
        return fail(QStringLiteral("cannot create %1").arg(dir.absoluteFilePath(QStringLiteral("uploads"))));
    // The in-memory index is rebuilt from the store's records and then decides which files on disk
    // are orphans.
    d->files.clear();
    for (const Service::FileRecord &r : d->store.files())
        d->files.insert(r.id, StoredFile{r.id, r.name, r.path, r.contentType, r.size});
    QDir uploads(dir.absoluteFilePath(QStringLiteral("uploads")));
    // Deletion is limited to plain files with exactly 32 letters or digits in the name; anything
    // else someone puts into the folder stays.
    static const QRegularExpression uploadName(QStringLiteral("^[A-Za-z0-9]{32}$"));
    for (const QFileInfo &entry : uploads.entryInfoList(QDir::Files | QDir::NoSymLinks))
        if (uploadName.match(entry.fileName()).hasMatch() && !d->files.contains(entry.fileName()))
            QFile::remove(entry.absoluteFilePath());
    // SMS codes belong to the in-memory state too.
    d->smsCodes.clear();
    d->lastSms.clear();

    // Limits, certificate, handlers and signal connections are all in place before listen(), so
    // the first connection already meets the full setup.
    d->http = std::make_unique<HttpTransport>();
    HttpTransport::Limits limits;
    limits.handshakeTimeoutMs = options.handshakeTimeoutMs;
    limits.maxPendingHandshakes = options.maxPendingHandshakes;
    limits.headerTimeoutMs = options.headerTimeoutMs;
    limits.bodyTimeoutMs = options.bodyTimeoutMs;
    limits.maxSendBufferBytes = options.maxSendBufferBytes;
    d->http->setLimits(limits);
    d->http->setTls(QSslCertificate(d->tls.serverCertPem()),
                    QSslKey(d->tls.serverKeyPem(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    d->http->setBodyLimit([this](const HttpRequest &request) { return d->bodyLimit(request); });
    d->http->setHandler(
        [this](const HttpRequest &request, const HttpResponder &responder) { d->dispatch(request, responder); });
    // refuseHandshakes is kept outside the options, so a refusal set before start() or during an
    // earlier run still holds.
    d->http->setWebSocketsEnabled(!d->refuseHandshakes);
    connect(d->http.get(), &HttpTransport::newWebSocket, this, [this](QWebSocket *ws) { d->acceptSocket(ws); });
    connect(d->http.get(), &HttpTransport::dropped, this, [this](const QString &why, const QHostAddress &peer) {
        d->say(QStringLiteral("closed a connection from %1: %2").arg(peer.toString(), why));
        Q_EMIT connectionDropped(why);
    });
    // The port that was really bound is kept and used in the URLs; 0 means that listening failed.
    d->port = d->http->listen(options.address, options.port);
    if (d->port == 0)
        return fail(QStringLiteral("cannot listen on %1:%2").arg(options.address.toString()).arg(options.port));

    QString host = QStringLiteral("127.0.0.1");
    if (!extraHosts.isEmpty())
        host = addr.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + addr.toString() + QLatin1Char(']')
                                                                : addr.toString();
    else if (addr == QHostAddress::LocalHostIPv6)
        host = QStringLiteral("[::1]");
    d->baseUrl = QStringLiteral("https://%1:%2").arg(host).arg(d->port);

    if (options.admin) {
        d->adminToken = Crypto::generateRandomString(40);
        // NewOnly refuses an existing file, so the earlier token is removed first. The file is
        // thereby created afresh with owner-only permissions instead of inheriting those of an old
        // one.
        QFile::remove(adminTokenFile());
        QFile tokenFile(adminTokenFile());
        if (!tokenFile.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
            || tokenFile.write(d->adminToken.toLatin1()) != d->adminToken.size())
            return fail(QStringLiteral("cannot write %1").arg(adminTokenFile()));
    } else {
        d->adminToken.clear();
    }

    // QSaveFile writes to a temporary file and renames it in commit(), so a program waiting for
    // this file reads a complete one or none of the new content.
    QSaveFile endpoint(endpointFile());
    const QJsonObject info{{QStringLiteral("base_url"), d->baseUrl},
                           {QStringLiteral("socket_url"), socketUrl()},
                           {QStringLiteral("ca_file"), caFile()},
                           {QStringLiteral("public_key"), publicKeyPath()}};
    if (!endpoint.open(QIODevice::WriteOnly) || endpoint.write(QJsonDocument(info).toJson(QJsonDocument::Indented)) < 0
        || !endpoint.commit())
        return fail(QStringLiteral("cannot write %1").arg(endpointFile()));

    // The floor of 100 ms keeps a zero or negative interval from turning the timer into a busy
    // loop.
    d->pingTimer.start(std::max(100, options.pingIntervalMs));
    // Set last: stop() flushes only a service that came up completely.
    d->running = true;
    d->say(QStringLiteral("listening on %1 (push channel %2)").arg(d->baseUrl, socketUrl()));
    if (options.admin)
        d->say(QStringLiteral("admin endpoints on; token in %1").arg(adminTokenFile()));
    return true;
}

// Can be called at any time, also when nothing runs. The order matters: pending changes are
// flushed while the store, the sockets and the HTTP connections still exist, so the replies
// waiting on them can be handed over; then the timers and queues are emptied, and the sockets and
// the transport go last.
void LocalService::stop()
{
    if (d->running)
        d->flush();
    d->flushTimer.stop();
    // What is still waiting here was not confirmed by the flush and must not be sent by a later
    // run.
    d->afterCommit.clear();
    d->store.close();
    d->committing.clear();
    d->pingTimer.stop();
    // A copy is walked and the member is emptied first, so nothing that runs during the aborts
    // finds a connection that is half gone.
    const auto all = d->connections;
    d->connections.clear();
    d->inboxes.clear();
    d->outboxes.clear();
    for (const auto &c : all) {
        if (c.ws) {
            // Cuts the disconnected handler of acceptSocket() before the abort can trigger it. For
            // this reason a stop produces neither "closed" log entries nor socketClosed signals.
            c.ws->disconnect(this);
            // Drops the connection without a close handshake, so stopping does not wait for peers.
            c.ws->abort();
            c.ws->deleteLater();
        }
    }
    d->http.reset();
    d->running = false;
    d->port = 0;
}

bool LocalService::isRunning() const
{
    return d->running;
}
// Holds the reason of the last failed start; a new start() clears it.
QString LocalService::errorString() const
{
    return d->error;
}
// 0 while the service is stopped.
quint16 LocalService::port() const
{
    return d->port;
}
// stop() leaves this text in place, so afterwards it still names the last address.
QString LocalService::baseUrl() const
{
    return d->baseUrl;
}

QString LocalService::socketUrl() const
{
    QString url = d->baseUrl;
    return url.replace(0, 5, QStringLiteral("wss")) + QStringLiteral("/service");
}

QString LocalService::caFile() const
{
    return d->tls.caFile();
}
QString LocalService::databaseFile() const
{
    return QDir(d->opt.dataDir).absoluteFilePath(QStringLiteral("service.db"));
}
QString LocalService::publicKeyPath() const
{
    return d->tls.publicKeyFile();
}
QString LocalService::endpointFile() const
{
    return QDir(d->opt.dataDir).absoluteFilePath(QStringLiteral("endpoint.json"));
}
QString LocalService::adminTokenFile() const
{
    return QDir(d->opt.dataDir).absoluteFilePath(QStringLiteral("admin.token"));
}
QSslCertificate LocalService::caCertificate() const
{
    return QSslCertificate(d->tls.caPem());
}
QByteArray LocalService::publicKeyPem() const
{
    return d->tls.servicePublicPem();
}

// ---------------------------------------------------------------- seeded messages

// "messages": [{"from", "to" or "group_id", "data", "type" (default "text"), "time"}]:
// stored and queued for every party, the sender's own copy included, so a first
// sign-in finds the conversations. Without "time" they are a minute apart, up to now.
QString LocalServicePrivate::seedMessages(const QJsonValue &list)
{
    // A seed without "messages" is fine; an explicit null is not undefined and fails the array
    // check below.
    if (list.isUndefined())
        return {};
    if (!list.isArray())
        return QStringLiteral("\"messages\" must be a list of objects");
    const QJsonArray items = list.toArray();
    // With three items the start is three minutes ago, and item i gets start plus i + 1 minutes:
    // two minutes ago, one minute ago and now.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60 * items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString where = QStringLiteral("messages[%1]").arg(i);
        const QJsonObject o = items[i].toObject();
        Service::StoredMessage m;
        m.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Going through QVariant lets an id be written as a number or as a string in the seed.
        m.senderId = o.value(QStringLiteral("from")).toVariant().toString();
        m.peerId = o.value(QStringLiteral("to")).toVariant().toString();
        m.groupId = o.value(QStringLiteral("group_id")).toVariant().toString();
        m.type = o.value(QStringLiteral("type")).toString(QStringLiteral("text"));
        m.data = o.value(QStringLiteral("data")).toString();
        m.time = o.value(QStringLiteral("time"))
                     .toString(start.addSecs(60 * (i + 1)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // A first bad item ends the whole seeding, and start() then fails before it commits. An
        // item that is not an object is reported as an unknown sender.
        if (!items[i].isObject() || !store.user(m.senderId))
            return where + QStringLiteral(": unknown sender");
        if (m.data.isEmpty())
            return where + QStringLiteral(": no \"data\"");
        QStringList receivers;
        if (!m.groupId.isEmpty()) {
            // Exactly one destination is allowed: a group message with "to" is refused, and the
            // sender has to belong to the group.
            const Service::Group *g = store.group(m.groupId);
            if (!g || !m.peerId.isEmpty() || !g->isMember(m.senderId))
                return where + QStringLiteral(": the sender must be a member of a known group, with no \"to\"");
            receivers = g->members;
        } else {
            // An empty "to" also ends here unless a user with an empty id exists, so a message
            // without any destination is refused.
            if (!store.user(m.peerId) || m.peerId == m.senderId)
                return where + QStringLiteral(": \"to\" must be another known user");
            receivers = {m.senderId, m.peerId};
        }
        const Service::StoredMessage &stored = store.storeMessage(m);
        for (const QString &r : std::as_const(receivers))
            deliver(r, messageView(stored, r));
    }
    return {};
}

// ---------------------------------------------------------------- logging

void LocalServicePrivate::say(const QString &line) const
{
    if (opt.quiet)
        return;
    const QByteArray text = "[service] " + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // stdout is block buffered when it goes to a pipe; the flush makes each line visible at once.
    std::fflush(stdout);
}

// Besides printing, the reason is kept for deliverAs(), which returns it to its caller.
void LocalServicePrivate::refuseChat(const QString &line)
{
    say(line);
    chatRefusal = line;
}

QString LocalServicePrivate::now()
{
    // Every frame is stamped: the text is made once per second (local time costs a
    // time-zone lookup).
    thread_local qint64 second = -1;
    // One cache per thread, so no lock is needed whichever thread asks.
    thread_local QString text;
    const qint64 current = QDateTime::currentMSecsSinceEpoch() / 1000;
    // Compares for inequality, so the text is also renewed when the clock is set back.
    if (current != second) {
        second = current;
        text = QDateTime::fromSecsSinceEpoch(current).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return text;
}

void LocalServicePrivate::logRequest(QJsonObject entry)
{
    // Requests and frames draw from the same counter, so the two logs can be merged into one order
    // by "seq".
    entry.insert(QStringLiteral("seq"), qint64(++logSeq));
    requests.append(entry);
    trim(requests);
    Q_EMIT q->requestLogged(entry);
}

void LocalServicePrivate::logFrame(QJsonObject entry)
{
    entry.insert(QStringLiteral("seq"), qint64(++logSeq));
    entry.insert(QStringLiteral("time"), now());
    frames.push_back(entry);
    // The limit is applied before the signal goes out; a listener gets its own entry directly and
    // need not look it up in the log.
    while (frames.size() > size_t(kLogCapacity))
        frames.pop_front();
    Q_EMIT q->frameLogged(entry);
}

// ---------------------------------------------------------------- commits

qint64 LocalServicePrivate::handOverChanges()
{
    // Upload records follow the files the REST handlers stored.
    if (files.size() != store.fileCount())
        for (const StoredFile &f : std::as_const(files))
            store.addFile({f.id, f.name, f.path, f.contentType, f.size});
    // The ticket stands for everything changed up to here; runCommitted() later compares it with
    // the last durable one.
    const qint64 ticket = store.submit();
    // The exchange leaves afterCommit empty, so callbacks registered from now on belong to the
    // next ticket and cannot go out with a commit that lacks their change.
    committing.push_back({ticket, std::exchange(afterCommit, {})});
    return ticket;
}

// The blocking variant: returns once all changes so far are durable and their callbacks have run.
// On a failed store it returns false, and runCommitted() discards the callbacks instead of calling
// them.
bool LocalServicePrivate::flush()
{
    flushTimer.stop();
    QString why;
    // A store that has already failed is not given further work; the short circuit skips both the
    // submit and the wait.
    if (!store.failed() && store.wait(handOverChanges(), &why))
        return runCommitted();
    runCommitted();
    return false;
}

void LocalServicePrivate::flushSoon()
{
    flushTimer.stop();
    // One commit at a time: what comes meanwhile goes into the next, which starts once
    // this one is durable (onCommitted). Each costs a disk flush, so they are a few
    // milliseconds apart at least; under load each one carries more.
    if (store.committing())
        return;
    constexpr qint64 kCommitGapMs = 3;
    // If the last commit began 1 ms ago, the timer is set for the remaining 2 ms and this method
    // runs again then. Meanwhile further changes gather for the same commit.
    if (lastCommit.isValid() && lastCommit.elapsed() < kCommitGapMs && store.isOpen()) {
        flushTimer.start(int(kCommitGapMs - lastCommit.elapsed()));
        return;
    }
    lastCommit.start();
    handOverChanges();
    // Callbacks whose ticket is durable by now go out at once instead of waiting for the posted
    // onCommitted().
    runCommitted();
}

// Keeps the chain going: flushSoon() returns without effect while a commit runs, so the changes
// that arrived meanwhile have to be picked up here.
void LocalServicePrivate::onCommitted()
{
    runCommitted();
    if (!store.committing() && (store.hasPendingWrites() || !afterCommit.isEmpty()))
        flushSoon();
}

// Runs the callbacks of each durable ticket, oldest first; returns false when the store has
// failed. flush(), flushSoon() and onCommitted() all end here.
bool LocalServicePrivate::runCommitted()
{
    QString why;
    // After a failure the callbacks are thrown away, because sending them would confirm changes
    // that may be lost.
    if (store.failed(&why)) {
        if (!committing.empty() || !afterCommit.isEmpty())
            say(QStringLiteral("the database failed, nothing more is confirmed: %1").arg(why));
        committing.clear();
        afterCommit.clear();
        return false;
    }
    // What tells a client about a change goes out once the change is durable, in order.
    const qint64 done = store.committedTicket();
    // With tickets 4, 5 and 6 queued and 5 the last durable one, the callbacks of 4 and 5 run and
    // 6 stays.
    while (!committing.empty() && committing.front().ticket <= done) {
        // The callbacks are moved out and their entry removed before the first one is called, so a
        // callback that leads back into this method does not run them twice or invalidate what is
        // being walked.
        const QList<std::function<void()>> sends = std::move(committing.front().sends);
        committing.pop_front();
        for (const auto &send : sends)
            send();
    }
    return true;
}

void LocalServicePrivate::scheduleFlush()
{
    // A timer that already runs is left alone, so a burst of calls ends in one flush and the gap
    // set by flushSoon() is kept. The explicit 0 replaces a gap left over as interval.
    if (!flushTimer.isActive())
        flushTimer.start(0);
}

// ---------------------------------------------------------------- sockets

void LocalServicePrivate::acceptSocket(QWebSocket *ws)
{
    ws->setParent(q);
    // Frames that came with the upgrade request are read before this runs: a close among
    // them may have ended the socket already, its disconnected() gone by unheard, and
    // the connection would be kept for good.
    if (ws->state() == QAbstractSocket::UnconnectedState) {
        ws->deleteLater();
        return;
    }
    // Qt closes the socket (1009) beyond this; between maxFrameBytes and it a frame is
    // dropped and the socket stays.
    const qint64 hardLimit = std::max<qint64>(opt.maxFrameBytes * 4, 4 * 1024 * 1024);
    // With maxFrameBytes at 512 KiB the fourfold is 2 MiB and the floor of 4 MiB applies; at 2 MiB
    // the limit is 8 MiB.
    ws->setMaxAllowedIncomingMessageSize(quint64(hardLimit));
    ws->setMaxAllowedIncomingFrameSize(quint64(hardLimit));

    Connection c;
    c.id = ++nextConnectionId;
    c.ws = ws;
    // Started now, so onPingTick() measures silence from the moment of the upgrade for a peer that
    // has not sent anything yet.
    c.lastHeard.start();
    // The handlers below capture the id and not a pointer to the entry, which may be gone by the
    // time they run.
    const quint64 id = c.id;

    // Connected before the path check, so that a refused socket is deleted as well. Such a socket
    // was not entered in connections and therefore leaves no "closed" entry.
    QObject::connect(ws, &QWebSocket::disconnected, q, [this, id, ws] {
        inboxes.remove(id);
        outboxes.remove(id);
        const auto it = connections.find(id);
        if (it != connections.end()) {
            // The user id is copied and the entry erased before the signals, so a listener that
            // asks for socketCount() no longer counts this socket.
            const QString userId = it->userId;
            connections.erase(it);
            logFrame({{QStringLiteral("direction"), QStringLiteral("in")},
                      {QStringLiteral("conn"), qint64(id)},
                      {QStringLiteral("user_id"), userId},
                      {QStringLiteral("kind"), QStringLiteral("closed")}});
            if (!userId.isEmpty())
                Q_EMIT q->socketClosed(userId);
        }
        ws->deleteLater();
        if (http)
            http->scheduleTrim();
    });

    const QString path = ws->requestUrl().path();
    if (path != QLatin1String("/service")) {
        say(QStringLiteral("push channel: refused an upgrade on %1").arg(path));
        ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Unknown path"));
        return;
    }

    const QNetworkRequest request = ws->request();
    c.token = QString::fromUtf8(request.rawHeader("token"));
    // A missing or outdated token gives no session; the connection is then registered without a
    // user and stays unbound until onText() sees a valid token.
    Service::Session *session = store.session(c.token);
    if (session) {
        c.userId = session->userId;
        c.clientMd5 = session->clientMd5;
    }
    // The entry has to exist before the message handlers are connected, because they find their
    // connection by id.
    connections.insert(id, c);

    QObject::connect(ws, &QWebSocket::textMessageReceived, q,
                     [this, id](const QString &text) { receiveText(id, text); });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, q, [this, id](const QByteArray &) {
        if (Connection *conn = connection(id))
            dropFrame(*conn, QStringLiteral("binary frames are not used"));
    });

    logFrame({{QStringLiteral("direction"), QStringLiteral("in")},
              {QStringLiteral("conn"), qint64(id)},
              {QStringLiteral("user_id"), c.userId},
              {QStringLiteral("kind"), QStringLiteral("opened")},
              {QStringLiteral("device"),
               QString::fromUtf8(QByteArray::fromPercentEncoding(request.rawHeader("DeviceName")))}});
    if (session) {
        Q_EMIT q->socketOpened(c.userId);
    } else {
        // The socket stays open: a later frame with a valid token binds it.
        Connection &stored = connections[id];
        // Works on the stored entry, not on the local copy c. The message goes out unsealed, as
        // there is no user whose key could seal it.
        sendNoLogin(stored, false);
    }
}

// Returns null once the connection has gone. The pointer leads into the container, so keep the id
// rather than the pointer across anything that can add or remove connections.
LocalServicePrivate::Connection *LocalServicePrivate::connection(quint64 id)
{
    const auto it = connections.find(id);
    return it == connections.end() ? nullptr : &*it;
}

QList<LocalServicePrivate::Connection *> LocalServicePrivate::connectionsOf(const QString &userId, bool chatOnly)
{
    QList<Connection *> out;
    // Unbound connections have an empty user id too; without this check an empty argument would
    // match all of them.
    if (userId.isEmpty())
        return out;
    for (Connection &c : connections)
        if (c.userId == userId && c.ws && (!chatOnly || c.chat))
            out << &c;
    return out;
}

// Records the frame and nothing more: the socket stays open. The text is passed for its length
// alone, and its content does not reach the log.
void LocalServicePrivate::dropFrame(Connection &c, const QString &why, const QString &text)
{
    say(QStringLiteral("push channel: dropped a frame from connection %1: %2").arg(c.id).arg(why));
    QJsonObject entry{{QStringLiteral("direction"), QStringLiteral("in")},
                      {QStringLiteral("conn"), qint64(c.id)},
                      {QStringLiteral("user_id"), c.userId},
                      {QStringLiteral("kind"), QStringLiteral("dropped")},
                      {QStringLiteral("error"), why}};
    if (!text.isEmpty())
        entry.insert(QStringLiteral("size"), qint64(text.size()));
    logFrame(entry);
}

namespace {

// What the frame log keeps of an inner frame: its kind, its ids and its size, never a
// body (messages, call signals, tips). "data" stays only where it is a name or a verdict
// (a subscription, a response).
QJsonObject logSummary(const QJsonObject &inner, qint64 bytes)
{
    // A list of permitted keys: a new field in the protocol stays out of the log until it is added
    // here.
    static const QStringList kept{QStringLiteral("action"),       QStringLiteral("type"),
                                  QStringLiteral("uuid"),         QStringLiteral("id"),
                                  QStringLiteral("user_id"),      QStringLiteral("group_id"),
                                  QStringLiteral("send_user_id"), QStringLiteral("quote_id"),
                                  QStringLiteral("client_md5"),   QStringLiteral("name")};
    constexpr qsizetype kMaxKept = 100;
    const QString flag = inner.value(QStringLiteral("flag")).toString();
    QJsonObject out{{QStringLiteral("flag"), flag}, {QStringLiteral("size"), bytes}};
    if (inner.contains(QStringLiteral("time")))
        out.insert(QStringLiteral("time"), inner.value(QStringLiteral("time")));
    const QJsonValue data = inner.value(QStringLiteral("data"));
    if (data.isString()) {
        // For other flags a plain string in "data" may be content, so it is left out and only the
        // size tells of it.
        if (flag == QLatin1String("subscribe") || flag == QLatin1String("un-subscribe"))
            out.insert(QStringLiteral("data"), data.toString().left(kMaxKept));
    } else if (data.isObject()) {
        const QJsonObject in = data.toObject();
        QJsonObject summary;
        // Strings are cut at 100 characters, numbers and booleans are kept, and nested objects or
        // lists are skipped.
        for (const QString &key : kept) {
            const QJsonValue v = in.value(key);
            if (v.isString())
                summary.insert(key, v.toString().left(kMaxKept));
            else if (v.isDouble() || v.isBool())
                summary.insert(key, v);
        }
        const QJsonValue verdict = in.value(QStringLiteral("data"));
        // {"type": "response", "data": "ok"} keeps "ok", whereas {"type": "text", "data": "hello"}
        // is logged without "hello".
        if (in.value(QStringLiteral("type")).toString() == QLatin1String("response") && verdict.isString())
            summary.insert(QStringLiteral("data"), verdict.toString().left(kMaxKept));
        out.insert(QStringLiteral("data"), summary);
    }
    return out;
}

// On the pool: the text of the sealed frame and its log entry.
LocalServicePrivate::Sealed sealFrame(const QJsonObject &inner, const QByteArray &publicPem, quint64 conn,
                                      const QString &userId)
{
    // Works on its arguments alone, since it runs beside the event loop thread. The log entry is
    // prepared here but added by drainOutbox() when the frame is really sent.
    LocalServicePrivate::Sealed s;
    try {
        const QByteArray text = QJsonDocument(inner).toJson(QJsonDocument::Compact);
        const QJsonObject envelope = Envelope::seal(text, publicPem);
        // The envelope holds Base64 texts only.
        s.text = QString::fromLatin1(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
        s.log = QJsonObject{{QStringLiteral("direction"), QStringLiteral("out")},
                            {QStringLiteral("conn"), qint64(conn)},
                            {QStringLiteral("user_id"), userId},
                            {QStringLiteral("kind"), QStringLiteral("frame")},
                            {QStringLiteral("frame"), logSummary(inner, text.size())}};
    } catch (const std::exception &) {
        // A key that does not seal: nothing is sent.
        s = {};
    }
    return s;
}

// On the pool: a frame read and, when it names the socket's session, opened.
LocalServicePrivate::Opened readAhead(const QString &text, const QString &token, const QByteArray &privatePem,
                                      qint64 maxBytes)
{
    // Each early return leaves the later fields at their defaults, and onText() tells from them
    // how far the reading came and which error to report.
    LocalServicePrivate::Opened r;
    const QByteArray bytes = text.toUtf8();
    r.bytes = bytes.size();
    // The limit is checked on the UTF-8 size before the parser runs, so an oversized frame costs
    // no parsing.
    if (r.bytes > maxBytes)
        return r;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return r;
    r.isObject = true;
    r.envelope = doc.object();
    r.token = r.envelope.value(QStringLiteral("token")).toString();
    // Without a key, or with a token other than the socket's, the envelope stays closed and r.key
    // empty; onText() then opens it itself with the right key.
    if (privatePem.isEmpty() || r.token != token)
        return r;
    // Set before the attempt: a filled key with opens still false means that this key was tried
    // and failed, so onText() need not try it again.
    r.key = privatePem;
    QByteArray innerText;
    try {
        innerText = Envelope::open(r.envelope, privatePem);
    } catch (const std::exception &) {
        return r;
    }
    r.opens = true;
    r.innerBytes = innerText.size();
    const QJsonDocument innerDoc = QJsonDocument::fromJson(innerText, &parseError);
    r.innerIsObject = parseError.error == QJsonParseError::NoError && innerDoc.isObject();
    if (r.innerIsObject) {
        r.inner = innerDoc.object();
        r.summary = logSummary(r.inner, r.innerBytes);
    }
    return r;
}

} // namespace

// Queues a frame sealed for the connection's user; false when the socket is gone or no user is
// bound, which lets sendNoLogin() fall back to plain text. True means queued, not delivered.
bool LocalServicePrivate::sendSealed(Connection &c, const QJsonObject &innerIn)
{
    if (!c.ws || c.userId.isEmpty())
        return false;
    QJsonObject inner = innerIn;
    // Stamped at the time of the call and not when the pool gets to it; a time the caller has set
    // is kept.
    if (inner.value(QStringLiteral("time")).toString().isEmpty())
        inner.insert(QStringLiteral("time"), now());
    Outbound out;
    out.sealed = std::make_shared<Job<Sealed>>();
    // Everything the job needs is captured by value, so it does not touch the connection, which
    // may close or change its user meanwhile.
    openers.start([this, job = out.sealed, inner, key = userKeys(c.userId).first, conn = c.id, userId = c.userId] {
        lowerWorkerPriority();
        job->result = sealFrame(inner, key, conn, userId);
        // The release pairs with the acquire load in drainOutbox() and finishOutbox(): whoever
        // sees done as true also sees the finished result.
        job->done.store(true, std::memory_order_release);
        jobFinished(conn);
    });
    // Queued at once, before the sealing is done, so frames leave in the order of the calls and
    // not in the order in which the jobs finish.
    queueSend(c, std::move(out));
    return true;
}

// Needs no bound user. The text is ready immediately but still takes the outbox, so it does not
// overtake sealed frames queued before it.
void LocalServicePrivate::sendPlain(Connection &c, const QJsonObject &innerIn)
{
    if (!c.ws)
        return;
    QJsonObject inner = innerIn;
    if (inner.value(QStringLiteral("time")).toString().isEmpty())
        inner.insert(QStringLiteral("time"), now());
    const QByteArray text = QJsonDocument(inner).toJson(QJsonDocument::Compact);
    Outbound out;
    out.ready.text = QString::fromUtf8(text);
    out.ready.log = QJsonObject{{QStringLiteral("direction"), QStringLiteral("out")},
                                {QStringLiteral("conn"), qint64(c.id)},
                                {QStringLiteral("user_id"), c.userId},
                                {QStringLiteral("kind"), QStringLiteral("plain")},
                                {QStringLiteral("frame"), logSummary(inner, text.size())}};
    queueSend(c, std::move(out));
}

void LocalServicePrivate::queueSend(Connection &c, Outbound out)
{
    const quint64 id = c.id;
    outboxes[id].append(std::move(out));
    // Covers entries without a job and jobs that finished before they were queued; the rest are
    // drained when jobFinished() wakes the event loop.
    drainOutbox(id);
}

// Called on a pool thread when a job is done. It hands the connection id to the event loop, since
// queues and sockets belong to that thread.
void LocalServicePrivate::jobFinished(quint64 connectionId)
{
    bool post = false;
    {
        std::lock_guard lock(jobsMutex);
        jobsReady.insert(connectionId);
        // One posted wake serves many jobs: if three finish before the event loop runs, their ids
        // gather in jobsReady and drainReady() is posted once.
        post = !std::exchange(wakePosted, true);
    }
    // For finishOutbox(), which blocks the event loop thread and so could not see the posted call.
    jobsDone.notify_all();
    if (post)
        QMetaObject::invokeMethod(
            q, [this] { drainReady(); }, Qt::QueuedConnection);
}

void LocalServicePrivate::drainReady()
{
    QSet<quint64> ready;
    {
        std::lock_guard lock(jobsMutex);
        // The set is taken and wakePosted cleared under one lock. A job that finishes later
        // therefore finds the flag down and posts a new wake, so no id is left behind.
        ready = std::exchange(jobsReady, {});
        wakePosted = false;
    }
    for (const quint64 id : std::as_const(ready)) {
        drainInbox(id);
        drainOutbox(id);
    }
}

void LocalServicePrivate::drainOutbox(quint64 connectionId)
{
    bool sent = false;
    for (;;) {
        // Looked up afresh in each round, because sending and logging emit signals whose receivers
        // may change the queues.
        const auto it = outboxes.find(connectionId);
        if (it == outboxes.end() || it->isEmpty())
            break;
        Outbound &head = it->first();
        // An unfinished head holds back everything behind it, even frames that are ready; this is
        // what keeps the order.
        if (head.sealed && !head.sealed->done.load(std::memory_order_acquire))
            break;
        // Copied before the entry is removed, as head refers into the queue.
        const Sealed out = head.sealed ? head.sealed->result : head.ready;
        it->removeFirst();
        Connection *c = connection(connectionId);
        if (!c || !c->ws) {
            outboxes.remove(connectionId);
            break;
        }
        // A socket on its way out for not reading gets no more.
        if (c->closing || out.text.isEmpty())
            continue;
        c->ws->sendTextMessage(out.text);
        if (!out.log.isEmpty())
            logFrame(out.log);
        sent = true;
    }
    // One check for the whole batch, with the connection looked up again because it may have
    // closed during the sends.
    if (sent)
        if (Connection *c = connection(connectionId))
            checkSendBuffer(*c);
}

// Waits for the pool to seal all that is queued for this connection and then sends it, blocking
// the calling thread meanwhile. closeSockets() uses it to get earlier frames out before the close.
void LocalServicePrivate::finishOutbox(quint64 connectionId)
{
    const auto it = outboxes.find(connectionId);
    if (it == outboxes.end())
        return;
    std::unique_lock lock(jobsMutex);
    // jobFinished() takes the same mutex between setting done and notifying, so a job that ends
    // between the test and the sleep cannot slip its wake past this wait.
    for (const Outbound &out : std::as_const(*it))
        if (out.sealed)
            jobsDone.wait(lock, [&] { return out.sealed->done.load(std::memory_order_acquire); });
    // Released before sending, so pool threads are not held up in jobFinished() while frames are
    // written and logged.
    lock.unlock();
    drainOutbox(connectionId);
}

void LocalServicePrivate::checkSendBuffer(Connection &c)
{
    // Closed later, not here: the caller may be walking the connections.
    if (!c.ws || !http || c.closing || http->pendingBytes(c.ws) <= opt.maxSendBufferBytes)
        return;
    // From here on drainOutbox() discards this connection's frames, and a second check returns
    // early, so the overflow is reported once.
    c.closing = true;
    say(QStringLiteral("push channel: connection %1 does not read; closing it").arg(c.id));
    logFrame({{QStringLiteral("direction"), QStringLiteral("out")},
              {QStringLiteral("conn"), qint64(c.id)},
              {QStringLiteral("user_id"), c.userId},
              {QStringLiteral("kind"), QStringLiteral("overflow")},
              {QStringLiteral("size"), http->pendingBytes(c.ws)}});
    Q_EMIT q->connectionDropped(QStringLiteral("send buffer over the limit"));
    // The socket is the timer's context object, so the call lapses if the socket is deleted first.
    // abort() is used because a peer that does not read would not take a close frame either.
    QTimer::singleShot(0, c.ws, [ws = c.ws] {
        if (ws)
            ws->abort();
    });
}

void LocalServicePrivate::sendNoLogin(Connection &c, bool sealed)
{
    const QJsonObject frame{{QStringLiteral("flag"), QStringLiteral("system")},
                            {QStringLiteral("data"),
                             QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                                         {QStringLiteral("data"), QStringLiteral("no-login")}}}};
    // Sealing is tried when asked for; a connection without a user falls back to the plain form.
    if (!sealed || !sendSealed(c, frame))
        sendPlain(c, frame);
}

void LocalServicePrivate::endSessions(const QStringList &tokens)
{
    QStringList ended;
    for (Connection &c : connections) {
        if (c.token.isEmpty() || !tokens.contains(c.token))
            continue;
        // Must come before userId is cleared, since sendSealed() picks the key by it and refuses
        // an unbound connection.
        sendNoLogin(c, true);
        ended << c.userId;
        // The socket itself stays open and unbound, so a frame with a valid token can bind it
        // again in onText().
        c.token.clear();
        c.userId.clear();
        c.chat = false;
    }
    // Emitted after the loop, so a listener that changes the connections does not disturb the
    // walk. A user with two ended sockets is reported twice.
    for (const QString &userId : ended)
        Q_EMIT q->socketClosed(userId);
}

void LocalServicePrivate::receiveText(quint64 connectionId, const QString &text)
{
    Inbound in;
    in.text = text;
    // Read and opened ahead with the key of the socket's session; a frame that names
    // another session is opened when its turn comes, and onText checks that the key
    // still fits.
    const Connection *c = connection(connectionId);
    // Frames of up to 8 characters, "ping" and "pong" among them, are not worth a job. A text with
    // more characters than the byte limit surely exceeds it in UTF-8 as well, so onText() can
    // refuse it without one.
    if (c && text.size() > 8 && text.size() <= opt.maxFrameBytes) {
        // For an unbound socket the key is empty, and the job parses the envelope without opening
        // it.
        const QByteArray key = c->userId.isEmpty() ? QByteArray() : userKeys(c->userId).second;
        in.opened = std::make_shared<Job<Opened>>();
        openers.start([this, job = in.opened, connectionId, text, token = c->token, key, maxBytes = opt.maxFrameBytes] {
            lowerWorkerPriority();
            job->result = readAhead(text, token, key, maxBytes);
            job->done.store(true, std::memory_order_release);
            jobFinished(connectionId);
        });
    }
    // Queued in order of arrival whether or not a job runs for it.
    inboxes[connectionId].append(std::move(in));
    drainInbox(connectionId);
}

void LocalServicePrivate::drainInbox(quint64 connectionId)
{
    bool handled = false;
    for (;;) {
        const auto it = inboxes.find(connectionId);
        if (it == inboxes.end() || it->isEmpty())
            break;
        const Inbound &head = it->first();
        // A frame still being opened stops the queue, so later frames wait for it, even a short
        // "pong" that has no job.
        if (head.opened && !head.opened->done.load(std::memory_order_acquire))
            break;
        // Taken out before it is handled, since onText() may lead to changes in the queues and
        // head would no longer be valid.
        const Inbound in = it->takeFirst();
        handled = true;
        try {
            if (in.opened) {
                onText(connectionId, in.text, &in.opened->result);
            } else {
                onText(connectionId, in.text);
            }
        } catch (const std::exception &e) {
            // Nothing a peer sends may take the service down.
            if (Connection *conn = connection(connectionId))
                dropFrame(*conn, QStringLiteral("internal error: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    // Asked once after the batch, so all frames handled in this pass share a commit.
    if (handled && (store.hasPendingWrites() || !afterCommit.isEmpty()))
        scheduleFlush();
}

// Handles one frame in its turn: ping and pong first, then size and form, the session, the
// envelope and at last the flag. opened holds the pool's result, or null when the frame had no
// job. Each refusal goes through dropFrame() and leaves the socket open.
void LocalServicePrivate::onText(quint64 connectionId, const QString &text, const Opened *opened)
{
    Connection *conn = connection(connectionId);
    if (!conn)
        return;
    Connection &c = *conn;
    // Anything received counts as a sign of life, including frames that are dropped below.
    c.lastHeard.restart();

    if (text == QLatin1String(kPongText)) {
        logFrame({{QStringLiteral("direction"), QStringLiteral("in")},
                  {QStringLiteral("conn"), qint64(c.id)},
                  {QStringLiteral("user_id"), c.userId},
                  {QStringLiteral("kind"), QStringLiteral("pong")}});
        return;
    }
    if (text == QLatin1String(kPingText)) {
        c.ws->sendTextMessage(QLatin1String(kPongText));
        return;
    }
    Opened read;
    // For frames without a job the outer JSON is read here; read.key stays empty, which sends the
    // frame to the opening branch further down.
    if (!opened) {
        const QByteArray bytes = text.toUtf8();
        read.bytes = bytes.size();
        if (read.bytes <= opt.maxFrameBytes) {
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
            read.isObject = parseError.error == QJsonParseError::NoError && doc.isObject();
            if (read.isObject) {
                read.envelope = doc.object();
                read.token = read.envelope.value(QStringLiteral("token")).toString();
            }
        }
        opened = &read;
    }
    if (opened->bytes > opt.maxFrameBytes)
        return dropFrame(c, QStringLiteral("frame larger than %1 bytes").arg(opt.maxFrameBytes), text);
    if (!opened->isObject)
        return dropFrame(c, QStringLiteral("not a JSON object"), text);

    // Every frame names its session; the connection follows a valid one when its own
    // session has ended (a new login on an open socket).
    const QString &token = opened->token;
    Service::Session *session = store.session(token);
    if (!session) {
        dropFrame(c, QStringLiteral("unknown or missing token"), text);
        sendNoLogin(c, false);
        return;
    }
    if (c.token != token) {
        // While the socket's own session is still valid, a frame cannot move it to another one;
        // the switch is allowed after that session has ended.
        if (store.session(c.token))
            return dropFrame(c, QStringLiteral("token of another session"), text);
        const bool wasBound = !c.userId.isEmpty();
        c.token = token;
        c.userId = session->userId;
        c.clientMd5 = session->clientMd5;
        // The chat subscription belonged to the old session, so the client has to subscribe again.
        c.chat = false;
        if (!wasBound)
            Q_EMIT q->socketOpened(c.userId);
    }

    const QByteArray &key = userKeys(session->userId).second;
    QJsonObject inner;
    QJsonObject summary;
    // The key in use at arrival may be outdated, for example when an earlier frame in the queue
    // bound the socket to another user. The pool's result counts only if its key is the session's
    // present one; otherwise the envelope is opened here.
    if (!opened->key.isEmpty() && opened->key == key) {
        if (!opened->opens)
            return dropFrame(c, QStringLiteral("the envelope does not open"), text);
        if (!opened->innerIsObject)
            return dropFrame(c, QStringLiteral("the inner frame is not a JSON object"), text);
        inner = opened->inner;
        summary = opened->summary;
    } else {
        QByteArray innerText;
        try {
            innerText = Envelope::open(opened->envelope, key);
        } catch (const std::exception &) {
            return dropFrame(c, QStringLiteral("the envelope does not open"), text);
        }
        QJsonParseError parseError;
        const QJsonDocument innerDoc = QJsonDocument::fromJson(innerText, &parseError);
        if (parseError.error != QJsonParseError::NoError || !innerDoc.isObject())
            return dropFrame(c, QStringLiteral("the inner frame is not a JSON object"), text);
        inner = innerDoc.object();
        summary = logSummary(inner, innerText.size());
    }
    const QString flag = inner.value(QStringLiteral("flag")).toString();
    const QJsonValue data = inner.value(QStringLiteral("data"));
    logFrame({{QStringLiteral("direction"), QStringLiteral("in")},
              {QStringLiteral("conn"), qint64(c.id)},
              {QStringLiteral("user_id"), c.userId},
              {QStringLiteral("kind"), QStringLiteral("frame")},
              {QStringLiteral("frame"), summary}});

    if (flag == QLatin1String("subscribe") || flag == QLatin1String("un-subscribe")) {
        // The name may come as "data": "chat" or as "data": {"name": "chat"}; the answer uses the
        // second form for both.
        const QString name = data.isString() ? data.toString()
                                             : data.toObject().value(QStringLiteral("name")).toString();
        if (name != QLatin1String("chat"))
            return dropFrame(c, QStringLiteral("unknown subscription \"%1\"").arg(name.left(40)));
        // Set before the confirmation is queued, so pushes for chat connections include this
        // socket from here on.
        c.chat = flag == QLatin1String("subscribe");
        // A new subscription is followed by a catch-up, which starts from the top.
        if (c.chat)
            store.restartCatchUp(c.token);
        sendSealed(c, {{QStringLiteral("flag"), flag},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), name}}}});
        return;
    }
    if (flag == QLatin1String("chat")) {
        if (!data.isObject())
            return dropFrame(c, QStringLiteral("\"chat\" data is not an object"));
        handleChat(&c, c.userId, data.toObject());
        return;
    }
    // The peer chooses this text, so no more than 40 characters of it go into the log.
    dropFrame(c, QStringLiteral("unknown flag \"%1\"").arg(flag.left(40)));
}

void LocalServicePrivate::onPingTick()
{
    if (pingsPaused)
        return;
    // Six missed intervals, but at least 30 seconds: an interval of 10 s gives 60 s, one of 2 s
    // would give 12 s and is raised to 30 s.
    const qint64 silentLimit = std::max<qint64>(30000, qint64(pingTimer.interval()) * 6);
    // Collected first and closed after the loop, because closing can run the disconnected handler,
    // which erases from the container being walked.
    QList<QPointer<QWebSocket>> silent;
    for (Connection &c : connections) {
        if (!c.ws)
            continue;
        if (c.lastHeard.elapsed() > silentLimit) {
            silent << c.ws;
            continue;
        }
        // Sent directly and not through the outbox, so a ping does not wait for frames that are
        // still being sealed.
        c.ws->sendTextMessage(QLatin1String(kPingText));
        checkSendBuffer(c);
        logFrame({{QStringLiteral("direction"), QStringLiteral("out")},
                  {QStringLiteral("conn"), qint64(c.id)},
                  {QStringLiteral("user_id"), c.userId},
                  {QStringLiteral("kind"), QStringLiteral("ping")}});
    }
    for (const auto &ws : silent) {
        if (!ws)
            continue;
        // Tries an orderly close first; the timer below aborts the socket if it still exists after
        // the grace time.
        ws->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("No answer to ping"));
        QTimer::singleShot(kSilentCloseGraceMs, ws, [ws] {
            if (ws)
                ws->abort();
        });
    }
}

// ---------------------------------------------------------------- test controls

int LocalService::pushFrame(const QString &userId, const QJsonObject &innerFrame)
{
    int n = 0;
    for (auto *c : d->connectionsOf(userId, false))
        n += d->sendSealed(*c, innerFrame) ? 1 : 0;
    return n;
}

// Sends the text exactly as given, neither sealed nor checked, so it can also be something a
// client should reject. It still takes the outbox and keeps its place among other frames.
int LocalService::pushText(const QString &userId, const QString &text)
{
    const auto conns = d->connectionsOf(userId, false);
    for (auto *c : conns) {
        LocalServicePrivate::Outbound out;
        out.ready.text = text;
        out.ready.log = QJsonObject{{QStringLiteral("direction"), QStringLiteral("out")},
                                    {QStringLiteral("conn"), qint64(c->id)},
                                    {QStringLiteral("user_id"), userId},
                                    {QStringLiteral("kind"), QStringLiteral("text")},
                                    {QStringLiteral("size"), qint64(text.size())}};
        d->queueSend(*c, std::move(out));
    }
    return int(conns.size());
}

int LocalService::closeSockets(const QString &userId, QWebSocketProtocol::CloseCode code)
{
    const auto conns = d->connectionsOf(userId, false);
    // Ids and guarded pointers replace the connection pointers, because sending and closing below
    // can remove entries and delete sockets.
    QList<QPointer<QWebSocket>> sockets;
    QList<quint64> ids;
    for (auto *c : conns) {
        sockets << c->ws;
        ids << c->id;
    }
    // What was handed over before the close goes out before it.
    for (const quint64 id : std::as_const(ids))
        d->finishOutbox(id);
    for (const auto &ws : sockets)
        if (ws)
            ws->close(code, QStringLiteral("Closed by the service"));
    return int(sockets.size());
}

// Unlike closeSockets() it neither waits for queued frames nor performs a close handshake. The
// sockets are collected first, as an abort can remove connections at once.
int LocalService::abortSockets(const QString &userId)
{
    const auto conns = d->connectionsOf(userId, false);
    QList<QPointer<QWebSocket>> sockets;
    for (auto *c : conns)
        sockets << c->ws;
    for (const auto &ws : sockets)
        if (ws)
            ws->abort();
    return int(sockets.size());
}

void LocalService::setPingsPaused(bool paused)
{
    d->pingsPaused = paused;
}
bool LocalService::pingsPaused() const
{
    return d->pingsPaused;
}

void LocalService::setPingInterval(int ms)
{
    // A value of 20 becomes 100. It holds until the next start(), which replaces the options, and
    // it also moves the silence limit in onPingTick().
    d->opt.pingIntervalMs = std::max(100, ms);
    if (d->pingTimer.isActive())
        d->pingTimer.start(d->opt.pingIntervalMs);
}

// Takes effect at once on a running transport and is remembered for the next start(). Sockets that
// are already open are not touched.
void LocalService::setRefuseHandshakes(bool refuse)
{
    d->refuseHandshakes = refuse;
    if (d->http)
        d->http->setWebSocketsEnabled(!refuse);
}

void LocalService::scriptReply(const ScriptedReply &reply)
{
    // A script with no repetitions left would have no use, so zero and negative counts are
    // ignored.
    if (reply.times > 0)
        d->scripts.append(reply);
}

void LocalService::clearScriptedReplies()
{
    d->scripts.clear();
}

int LocalService::releaseHeldReplies()
{
    // The list is emptied before the first answer goes out, so each held reply is sent once even
    // if sending leads back here.
    const QList<HeldReply> replies = std::exchange(d->held, {});
    for (const HeldReply &h : replies)
        h.responder.send(LocalServicePrivate::toResponse(h.reply, h.head));
    return int(replies.size());
}

int LocalService::heldReplyCount() const
{
    return int(d->held.size());
}
QJsonArray LocalService::requestLog() const
{
    return d->requests;
}
QJsonArray LocalService::frameLog() const
{
    QJsonArray out;
    for (const QJsonObject &entry : d->frames)
        out.append(entry);
    return out;
}

// logSeq keeps counting, so entries logged afterwards have higher numbers than any seen before.
void LocalService::clearLogs()
{
    d->requests = {};
    d->frames.clear();
}

// The revocation is made durable before the clients hear of it, and the sockets are unbound last.
// Returns the number of sessions ended, which can differ from the number of sockets.
int LocalService::revokeSessions(const QString &userId)
{
    const QStringList tokens = d->store.revokeUser(userId);
    d->flush();
    d->endSessions(tokens);
    return int(tokens.size());
}

// Handles chat data as if the user had sent it, but without a connection, hence the null pointer.
// Returns the reason for a refusal or an empty string.
QString LocalService::deliverAs(const QString &userId, const QJsonObject &chatData)
{
    if (!d->store.user(userId))
        return QStringLiteral("no such user");
    // Cleared first, so that a refusal from an earlier frame is not returned as the result of this
    // one.
    d->chatRefusal.clear();
    d->handleChat(nullptr, userId, chatData);
    d->scheduleFlush();
    return d->chatRefusal;
}

// An unknown user is ignored without an error. The flush blocks until the change is durable.
void LocalService::setNoticeCount(const QString &userId, int count, bool showNum)
{
    if (Service::User *u = d->store.user(userId)) {
        u->noticeCount = count;
        u->showNoticeNum = showNum;
    }
    d->flush();
}

// Returns after the flush, so a client asking next meets a release that is already stored.
void LocalService::setAppRelease(const QJsonObject &release)
{
    d->store.setAppRelease(release);
    d->flush();
}

int LocalService::socketCount(const QString &userId) const
{
    return int(d->connectionsOf(userId, false).size());
}

int LocalService::queuedCount(const QString &userId) const
{
    return d->store.queued(userId);
}
// 0 while there is no transport, that is before start() and after stop().
int LocalService::pendingHandshakes() const
{
    return d->http ? d->http->pendingHandshakes() : 0;
}
int LocalService::openHttpConnections() const
{
    return d->http ? d->http->openConnections() : 0;
}

// The key joins both parts with a bar, so "1" and "5550100" are looked up as "1|5550100". Empty
// when no code is recorded; start() forgets the earlier ones.
QString LocalService::lastSmsCode(const QString &countryNum, const QString &phone) const
{
    return d->lastSms.value(countryNum + QLatin1Char('|') + phone);
}

} // namespace Service
