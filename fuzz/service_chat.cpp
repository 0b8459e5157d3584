// The service's handling of the chat frames users send over their sockets (a message,
// a read receipt, a recall, a call signal), after the envelope: the input is the inner
// "data" object, delivered as one demo user or another. Whatever it holds, the frame is
// relayed or refused with a reason, and the service goes on.
#include "FuzzSupport.h"
#include "LocalService.h"

#include <QJsonObject>
#include <QTemporaryDir>

namespace {

Service::LocalService &service()
{
    static QTemporaryDir dir;
    static Service::LocalService *s = [] {
        auto *made = new Service::LocalService;
        Service::LocalService::Options o;
        o.dataDir = dir.path();
        o.seedFile = QStringLiteral(KAVREL_DEMO_SEED);
        o.persist = false;
        o.quiet = true;
        o.reset = true;
        if (!made->start(o))
            abort();
        return made;
    }();
    return *s;
}

} // namespace

// The seed's password hashes and the TLS material take seconds: made before the inputs.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::application();
    service();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Service::LocalService &s = service();
    if (size < 1)
        return 0;
    // The first byte picks the sender: a user of the seed or one that does not exist.
    const QString sender = QString::number(1 + data[0] % 6);
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data + 1, size - 1));
    if (!doc.isObject())
        return 0;
    (void)s.deliverAs(sender, doc.object());
    static int n = 0;
    if (++n % 64 == 0)
        QCoreApplication::processEvents();
    return 0;
}
