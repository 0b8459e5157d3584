#pragma once

// Real client processes against the local service process, each with a profile of its
// own, test sources for calls and ICE on loopback, driven through the client's
// --test-control input (see src/app/TestControl_p.h). The two-process call tests and
// the call-setup benchmark share it.

#include <QMap>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace callclients {

// CLOCK_MONOTONIC, the clock the clients stamp their events with.
double monotonicMs();

// The programs of this build.
QString clientProgram();
QString serviceProgram();
QString demoSeed();

// One line of a client: "ctl <ms> <name> <words...>".
struct Event
{
    double ms = 0;
    QString name;
    QStringList words;
};

class ServiceProcess
{
public:
    ~ServiceProcess();
    bool start(QString *error);
    void stop();
    // The settings that point a client at this service.
    QProcessEnvironment clientEnvironment() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl, m_caFile, m_publicKey;
};

// A call record of a chat as the client stored it.
struct CallRecord
{
    QString kind;   // "video_call" or "voice_call"
    QString action; // "send" or "receive"
    QString reason; // "hang_up", "refuse", ...
    int seconds = -1;
};

using Report = QMap<QString, QString>;

class Client : public QObject
{
    Q_OBJECT

public:
    Client(QString account, QString userId);
    ~Client() override;

    const QString account;
    const QString userId;
    QList<Event> events;

    // Starts signed in (on the same profile as the last start), and waits until it is
    // online. `environment` is the service's plus any setting of this client's own.
    bool start(const QProcessEnvironment &environment, int timeoutMs);
    // The same in two steps, to start several at once.
    bool launch(const QProcessEnvironment &environment);
    bool waitReady(int timeoutMs);
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    void send(const QString &command);

    // The first event from index `from` on that matches, waiting for it.
    std::optional<Event> waitFor(const std::function<bool(const Event &)> &match, int timeoutMs, qsizetype from);
    std::optional<Event> waitFor(const QString &name, const QStringList &words, int timeoutMs, qsizetype from);
    qsizetype mark() const { return events.size(); }

    // The call's state now: status, state, sending, receiving, page, mini, audio, video,
    // mini-frames, mini-colour, seconds.
    Report report(int timeoutMs = 10000);
    // Asks again until `done` holds.
    std::optional<Report> reportWhen(const std::function<bool(const Report &)> &done, int timeoutMs);

    QList<CallRecord> records(const QString &peerId) const;

    void kill();
    // Quits as its input ending does; false when it had to be killed.
    bool quit(int timeoutMs);
    // The last lines of its output and its events, for a failure message.
    QString tail() const;

signals:
    void lineArrived();

private:
    void readOutput();
    void readErrors();

    QTemporaryDir m_profile;
    QProcess m_process;
    qsizetype m_launchedAt = 0;
    QByteArray m_out, m_err;
    QStringList m_errLines;
};

// Lets the event loop run: for the pipes of every client and the service.
void pause(int ms);

} // namespace callclients
