// kavrel-service --data DIR [--seed FILE] [--reset] [--listen HOST:PORT] [--admin] [--client-timeout MS]
#include "LocalService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using Service::LocalService;

namespace {

// Turns the command line into LocalService::Options, starts the service and runs the Qt event loop
// until a signal ends it. Missing or unusable option values return 2 before the service is
// created, a failed start returns 1, and otherwise the result of the event loop is returned. This
// socket pair links the signal handler to the loop: onSignal() writes to end 1 and a notifier in
// main() watches end 0. Both ends stay -1 until socketpair() succeeds, and the handlers are
// installed only after that.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed but Qt calls are not, so it just wakes the
// event loop and leaves quitting to the notifier.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Splits at the last colon so that IPv6 addresses work: "[::1]:8080" becomes host "::1" and port
// 8080. The port is written only on success.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Refuses text without a colon (-1) as well as an empty host such as ":80" (0).
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // Checked before the cast to quint16, where 65536 would wrap to 0 and silently ask for a free
    // port.
    if (!ok || p > 65535)
        return false;
    // QHostAddress parses numeric addresses and looks up no names, so this one name is mapped by
    // hand.
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    if (!address->setAddress(host))
        return false;
    *port = quint16(p);
    return true;
}

void printLine(const QString &line)
{
    const QByteArray text = "[service] " + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    // Output to a pipe or file is block-buffered, so without the flush a program waiting for these
    // lines would not see them in time.
    std::fflush(stdout);
}

// The accounts of the seed, without their passwords (those are in the seed file).
void printAccounts(const QString &seedFile)
{
    QFile f(seedFile);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Invalid JSON gives a null document and from it an empty array, so a broken seed file prints
    // nothing here.
    const QJsonArray users = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("users")).toArray();
    if (users.isEmpty())
        return;
    printLine(QStringLiteral("accounts from %1 (passwords are in that file):").arg(seedFile));
    for (const QJsonValue &v : users) {
        const QJsonObject u = v.toObject();
        // A negative field width pads on the right: "anna" takes 8 columns, while a longer name is
        // printed whole and shifts the rest.
        printLine(QStringLiteral("  %1  %2  phone %3")
                      .arg(u.value(QStringLiteral("username")).toString(), -8)
                      .arg(u.value(QStringLiteral("name")).toString(), -12)
                      .arg(u.value(QStringLiteral("phone")).toString()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kavrel-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local Kavrel service: REST, push channel and test controls over TLS."));
    parser.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder for the CA, certificates, keys and endpoint.json."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("JSON file with users, friends and groups."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption listenOption(QStringLiteral("listen"),
                                          QStringLiteral(
                                              "Address and port (0 picks a free port); default 127.0.0.1:0."),
                                          QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:0"));
    const QCommandLineOption adminOption(
        QStringLiteral("admin"),
        QStringLiteral("Turn on the /admin/ test controls (loopback only, token in DIR/admin.token)."));
    const QCommandLineOption pingOption(QStringLiteral("ping-interval"),
                                        QStringLiteral("Milliseconds between pings on the push channel; default 5000."),
                                        QStringLiteral("MS"), QStringLiteral("5000"));
    const QCommandLineOption resetOption(
        QStringLiteral("reset"),
        QStringLiteral("Start afresh: the state kept in DIR (database and uploads) is removed and the seed applied."));
    const QCommandLineOption clientTimeoutOption(
        QStringLiteral("client-timeout"),
        QStringLiteral("Milliseconds a client may take over a TLS handshake, a header section or a stalled body; "
                       "default 5000, 10000 and 15000."),
        QStringLiteral("MS"));
    parser.addOptions(
        {dataOption, seedOption, resetOption, listenOption, adminOption, pingOption, clientTimeoutOption});
    parser.process(app); // unknown options end the program with a message

    if (!parser.isSet(dataOption)) {
        std::fprintf(stderr, "kavrel-service: --data DIR is required\n");
        return 2;
    }
    LocalService::Options options;
    options.dataDir = parser.value(dataOption);
    options.seedFile = parser.value(seedOption);
    options.admin = parser.isSet(adminOption);
    options.reset = parser.isSet(resetOption);
    bool ok = false;
    // The option's default "5000" passes through the same parsing and range check as a value typed
    // by the user.
    options.pingIntervalMs = parser.value(pingOption).toInt(&ok);
    if (!ok || options.pingIntervalMs < 100) {
        std::fprintf(stderr, "kavrel-service: --ping-interval needs a number of milliseconds (at least 100)\n");
        return 2;
    }
    // This option has no default text. When it is absent, the three timeouts keep the different
    // values Options starts with; --client-timeout 2000 sets each of them to 2000.
    if (parser.isSet(clientTimeoutOption)) {
        const int ms = parser.value(clientTimeoutOption).toInt(&ok);
        if (!ok || ms < 100) {
            std::fprintf(stderr, "kavrel-service: --client-timeout needs a number of milliseconds (at least 100)\n");
            return 2;
        }
        options.handshakeTimeoutMs = options.headerTimeoutMs = options.bodyTimeoutMs = ms;
    }
    if (!parseListen(parser.value(listenOption), &options.address, &options.port)) {
        std::fprintf(stderr, "kavrel-service: --listen needs HOST:PORT with a numeric address\n");
        return 2;
    }

    LocalService service;
    if (!service.start(options)) {
        std::fprintf(stderr, "kavrel-service: %s\n", qPrintable(service.errorString()));
        return 1;
    }
    printLine(QStringLiteral("endpoint written to %1").arg(service.endpointFile()));
    printLine(QStringLiteral("CA certificate: %1").arg(service.caFile()));
    printLine(QStringLiteral("service public key: %1").arg(service.publicKeyPath()));
    if (!options.seedFile.isEmpty())
        printAccounts(options.seedFile);

    // SIGINT and SIGTERM end the event loop, so the endpoint file goes away with us.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        // The byte is left unread, since the first activation already quits the loop. The notifier
        // belongs to app.
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    const int rc = QCoreApplication::exec();
    // The path is fetched before stop(), so the removal below does not depend on what the service
    // still reports once stopped.
    const QString endpoint = service.endpointFile();
    service.stop();
    QFile::remove(endpoint);
    printLine(QStringLiteral("stopped"));
    return rc;
}
