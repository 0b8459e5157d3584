// The service's push channel as a client reaches it: the input is what the client sends
// once TLS is up (an upgrade request, then WebSocket frames: opcodes, masks, lengths,
// fragments, control frames), written into a real connection to the service in this
// process. TLS itself stays (the bytes are the plaintext inside it), so everything the
// service reads goes the way it goes in use: its HTTP reading and hand-over of the
// upgrade, Qt's handshake and frame reading, the socket's admission and the frames' checks.
// Whatever was sent, once the client leaves, the service lets go of the connection.
#include "FuzzSupport.h"
#include "LocalService.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    Service::LocalService service;
    QSslConfiguration client;
    int opened = 0;
    int closed = 0;
};

Fixture &fixture()
{
    static Fixture *f = [] {
        auto *made = new Fixture;
        Service::LocalService::Options o;
        o.dataDir = made->dir.path();
        o.seedFile = QStringLiteral(KAVREL_DEMO_SEED);
        o.persist = false;
        o.quiet = true;
        o.reset = true;
        if (!made->service.start(o))
            abort();
        QObject::connect(&made->service, &Service::LocalService::frameLogged, [made](const QJsonObject &entry) {
            const QString kind = entry.value(QStringLiteral("kind")).toString();
            if (kind == QLatin1String("opened"))
                ++made->opened;
            else if (kind == QLatin1String("closed"))
                ++made->closed;
        });
        // The client checks the service's certificate as the app does.
        made->client = QSslConfiguration::defaultConfiguration();
        made->client.setCaCertificates({made->service.caCertificate()});
        made->client.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return made;
    }();
    return *f;
}

// Runs the loop until `done` or the deadline; false at the deadline.
template<typename Done>
bool pump(Done done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::application();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fixture &f = fixture();
    QSslSocket socket;
    socket.setSslConfiguration(f.client);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), f.service.port());
    // Not the input's doing: a service that cannot be reached is a broken fixture.
    if (!pump([&] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; }, 30000)
        || !socket.isEncrypted())
        abort();

    socket.write(fuzz::bytes(data, size));
    // Until it is all sent, then a few milliseconds for the service to read it (an
    // incomplete request gets no answer to wait for), unless it closes first.
    pump([&] { return socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0; }, 2000);
    pump([&] { return socket.state() != QAbstractSocket::ConnectedState; }, 5);
    socket.abort();

    if (!pump([&] { return f.opened == f.closed && f.service.openHttpConnections() == 0
                           && f.service.pendingHandshakes() == 0; },
              5000)) {
        fprintf(stderr, "the service kept a connection after its client left: %d opened, %d closed, %d http, %d in TLS\n",
                f.opened, f.closed, f.service.openHttpConnections(), f.service.pendingHandshakes());
        abort();
    }
    return 0;
}
