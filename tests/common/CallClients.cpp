/*
 * Runs the service and the clients as child processes and turns their output into events and
 * reports that a test can wait for. The service must start first, because the clients' environment
 * is built from the endpoint file it writes. Commands go to a client's standard input, and its
 * answers come back as "ctl" lines that are appended to one growing list. A caller takes a mark in
 * that list, sends a command and waits from the mark on. Everything runs on one thread, so output
 * is taken in only while an event loop or a process wait is running.
 */
#include "CallClients.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <sqlite3.h>

#include <ctime>

namespace callclients {

// Seconds and nanoseconds are joined as milliseconds: 12 s and 345678000 ns give 12345.678.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Another build's program when the environment names one (a benchmark set against the
// program before a change).
QString clientProgram()
{
    // The quoted name is a variable read at run time; the bare one below is a macro fixed at build
    // time. A variable set to nothing counts as unset.
    const QString other = qEnvironmentVariable("KAVREL_CLIENT_PROGRAM");
    return other.isEmpty() ? QStringLiteral(KAVREL_CLIENT_PROGRAM) : other;
}

QString serviceProgram()
{
    return QStringLiteral(KAVREL_SERVICE_PROGRAM);
}

QString demoSeed()
{
    return QStringLiteral(KAVREL_DEMO_SEED);
}

void pause(int ms)
{
    // Slots such as readOutput run inside this loop, so a client's events can grow across a pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---------------------------------------------------------------------------------

ServiceProcess::~ServiceProcess()
{
    // Runs before the members are destroyed, so the service has ended when m_dir removes its
    // directory.
    stop();
}

bool ServiceProcess::start(QString *error)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("service.log")));
    // Port 0 lets the system pick a free port, so the real address is known only from the endpoint
    // file.
    m_process.start(serviceProgram(), {QStringLiteral("--data"), m_dir.filePath(QStringLiteral("data")),
                                       QStringLiteral("--seed"), demoSeed(), QStringLiteral("--listen"),
                                       QStringLiteral("127.0.0.1:0")});
    if (!m_process.waitForStarted()) {
        *error = QStringLiteral("the service did not start: ") + m_process.errorString();
        return false;
    }
    const QString endpoint = m_dir.filePath(QStringLiteral("data/endpoint.json"));
    const QDeadlineTimer deadline(30000);
    // Also stops early if the service dies. In each case the attempt to open the file below
    // decides the result.
    while (!QFile::exists(endpoint) && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        pause(50);
    QFile file(endpoint);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the service did not come up");
        return false;
    }
    // Unreadable JSON gives an empty object, which the check on the base URL then turns into a
    // failure.
    const QJsonObject e = QJsonDocument::fromJson(file.readAll()).object();
    m_baseUrl = e.value(QStringLiteral("base_url")).toString();
    m_caFile = e.value(QStringLiteral("ca_file")).toString();
    m_publicKey = e.value(QStringLiteral("public_key")).toString();
    if (m_baseUrl.isEmpty()) {
        *error = QStringLiteral("the service's endpoint file is incomplete");
        return false;
    }
    return true;
}

void ServiceProcess::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QProcessEnvironment ServiceProcess::clientEnvironment() const
{
    // Starts from the test's own environment, so that DISPLAY and the like reach the clients.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVREL_SERVICE_URL"), m_baseUrl);
    env.insert(QStringLiteral("KAVREL_QR_BASE"), m_baseUrl + QStringLiteral("/qr/"));
    env.insert(QStringLiteral("KAVREL_CA_FILE"), m_caFile);
    env.insert(QStringLiteral("KAVREL_PUBLIC_KEY"), m_publicKey);
    env.insert(QStringLiteral("KAVREL_SIGN_IN_PASSWORD"), QStringLiteral("demo1234"));
    env.insert(QStringLiteral("KAVREL_CALL_MEDIA"), QStringLiteral("test"));
    env.insert(QStringLiteral("KAVREL_ICE_LOCAL_ADDRESSES"), QStringLiteral("127.0.0.1"));
    // A display draws the video views; without one the pictures go unseen.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               env.value(QStringLiteral("DISPLAY")).isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    return env;
}

// ---------------------------------------------------------------------------------

Client::Client(QString account_, QString userId_) : account(std::move(account_)), userId(std::move(userId_))
{
    // Both pipes have to be drained, or a client could block on a full one. They stay separate
    // because only standard output carries events.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &Client::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &Client::readErrors);
}

Client::~Client()
{
    kill();
}

bool Client::start(const QProcessEnvironment &environment, int timeoutMs)
{
    return launch(environment) && waitReady(timeoutMs);
}

bool Client::launch(const QProcessEnvironment &environment)
{
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_profile.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_profile.filePath(QStringLiteral("cache")));
    m_process.setProcessEnvironment(env);
    // Events of earlier runs are kept, so this mark stops waitReady from accepting an old "ready".
    m_launchedAt = mark();
    // Drops a half line left by the previous process, which would otherwise be joined to the first
    // line of the new one.
    m_out.clear();
    m_process.start(clientProgram(), {QStringLiteral("--sign-in-as"), account, QStringLiteral("--test-control")});
    return m_process.waitForStarted();
}

bool Client::waitReady(int timeoutMs)
{
    return waitFor(QStringLiteral("ready"), {userId}, timeoutMs, m_launchedAt).has_value();
}

void Client::send(const QString &command)
{
    // The newline ends the command. QProcess buffers the write, and it goes out once the event
    // loop runs.
    m_process.write(command.toUtf8() + '\n');
}

void Client::readOutput()
{
    m_out += m_process.readAllStandardOutput();
    bool added = false;
    // Takes complete lines only; a piece without its newline stays in m_out for the next read.
    for (qsizetype end = m_out.indexOf('\n'); end >= 0; end = m_out.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_out.left(end));
        m_out.remove(0, end + 1);
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 3 || words[0] != QLatin1String("ctl"))
            continue;
        Event e;
        // "ctl 1520.5 ring 2 voice" becomes ms 1520.5, name "ring" and words "2", "voice".
        e.ms = words[1].toDouble();
        e.name = words[2];
        e.words = words.mid(3);
        events << e;
        added = true;
    }
    // Emitted once, after the whole batch is in the list, so a waiter that wakes sees all of it.
    if (added)
        emit lineArrived();
}

void Client::readErrors()
{
    m_err += m_process.readAllStandardError();
    for (qsizetype end = m_err.indexOf('\n'); end >= 0; end = m_err.indexOf('\n')) {
        m_errLines << QString::fromUtf8(m_err.left(end));
        m_err.remove(0, end + 1);
        // Keeps the last 60 lines, so a talkative client does not grow the list without end.
        if (m_errLines.size() > 60)
            m_errLines.removeFirst();
    }
}

std::optional<Event> Client::waitFor(const std::function<bool(const Event &)> &match, int timeoutMs, qsizetype from)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The index lives across the waits, so no event is tested twice. The list is searched before
    // the deadline is looked at, so a timeout of 0 still finds past events, as does a client that
    // has exited.
    for (qsizetype i = std::max<qsizetype>(from, 0);;) {
        for (; i < events.size(); ++i)
            if (match(events[i]))
                return events[i];
        if (deadline.hasExpired() || !running())
            return std::nullopt;
        // Woken by the timeout, a new line or the end of the process. Nothing can slip in between
        // the search and this loop, since no events are handled in between.
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        connect(this, &Client::lineArrived, &loop, &QEventLoop::quit);
        connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

std::optional<Event> Client::waitFor(const QString &name, const QStringList &words, int timeoutMs, qsizetype from)
{
    // The given words need only match the start of the event's words; an empty list matches on the
    // name alone.
    return waitFor([&](const Event &e) { return e.name == name && e.words.mid(0, words.size()) == words; },
                   timeoutMs, from);
}

Report Client::report(int timeoutMs)
{
    // Marked before the request, so an older report is not taken for the answer.
    const qsizetype from = mark();
    send(QStringLiteral("report"));
    Report r;
    if (const auto e = waitFor(QStringLiteral("report"), {}, timeoutMs, from)) {
        for (const QString &pair : e->words) {
            // Splits at the first "=", so a value may contain another. No answer in time leaves
            // the map empty.
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq > 0)
                r.insert(pair.left(eq), pair.mid(eq + 1));
        }
    }
    return r;
}

std::optional<Report> Client::reportWhen(const std::function<bool(const Report &)> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Asks at least once, even with a timeout of 0. The deadline is checked only between
        // reports, so a client that does not answer can stretch the wait by a report's own
        // timeout.
        const Report r = report();
        if (!r.isEmpty() && done(r))
            return r;
        if (deadline.hasExpired() || !running())
            return std::nullopt;
        pause(100);
    }
}

QList<CallRecord> Client::records(const QString &peerId) const
{
    QList<CallRecord> out;
    const QString path = m_profile.filePath(QStringLiteral("Kavrel/Kavrel/im_user_%1.db").arg(userId));
    if (!QFile::exists(path))
        return out;
    sqlite3 *db = nullptr;
    // SQLite can hand back a handle even when opening fails, so it is closed on that path too.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    // The client may be writing to the same database, so a lock is waited out for up to 2 s.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *query = nullptr;
    // Leaves out group chats, whose group_id is neither null, empty nor '0'. Ordering by id puts
    // new records last, which callers depend on when they skip the ones they had counted.
    const char *sql = "SELECT msg_type, action, content FROM message_list WHERE user_id = ?1 "
                      "AND COALESCE(group_id, '') IN ('', '0') AND msg_type IN ('video_call', 'voice_call') ORDER BY id";
    if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK) {
        const QByteArray peer = peerId.toUtf8();
        sqlite3_bind_text(query, 1, peer.constData(), int(peer.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(query) == SQLITE_ROW) {
            auto text = [&](int column) {
                return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(query, column)));
            };
            // Content holding type "hang_up" and seconds 2 gives that reason and duration; without
            // a seconds value the duration is -1.
            const QJsonObject data = QJsonDocument::fromJson(text(2).toUtf8()).object();
            out << CallRecord{text(0), text(1), data.value(QStringLiteral("type")).toString(),
                              data.value(QStringLiteral("seconds")).toInt(-1)};
        }
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return out;
}

void Client::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

bool Client::quit(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    // The end of its input is what tells the client to quit. It is killed only if it outstays the
    // timeout.
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(timeoutMs))
        return true;
    kill();
    return false;
}

QString Client::tail() const
{
    QStringList lines{QStringLiteral("--- %1, last events:").arg(account)};
    // The reports asked for while waiting crowd out the rest: only the last of them.
    QStringList shown;
    bool reportShown = false;
    // Walks from the newest event back and prepends, so the output is in order again. exchange()
    // returns false just once, which keeps the newest report and skips older ones without counting
    // them towards the 30.
    for (qsizetype i = events.size() - 1; i >= 0 && shown.size() < 30; --i) {
        if (events[i].name == QLatin1String("report") && std::exchange(reportShown, true))
            continue;
        shown.prepend(QStringLiteral("%1 %2 %3").arg(events[i].ms, 0, 'f', 1).arg(events[i].name, events[i].words.join(' ')));
    }
    lines << shown;
    lines << QStringLiteral("--- %1, last output:").arg(account);
    lines << m_errLines.mid(std::max<qsizetype>(0, m_errLines.size() - 25));
    return lines.join(QLatin1Char('\n'));
}

} // namespace callclients
