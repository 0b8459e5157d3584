/*
 * Forwards the reachability and transport signals of Qt's process-wide QNetworkInformation as
 * changed() on a monitor that the caller owns.
 */
#include "core/Log.h"
#include "messaging/NetworkMonitor.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace {
}

NetworkMonitor::~NetworkMonitor() = default;

std::unique_ptr<NetworkMonitor> NetworkMonitor::createPlatform()
{
    auto monitor = std::make_unique<NetworkMonitor>();
    // The backend is loaded once per process; later calls find it loaded.
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info) {
        static bool told = false;
        if (!told)
            qCInfo(lcNetwork) << "no network-information backend; connectivity changes are not watched";
        told = true;
        return monitor;
    }
    // The raw pointer stays valid when the unique_ptr is moved out to the caller. As the context
    // object of both connections, the monitor ends them when it is destroyed, so neither lambda
    // runs on a dead one.
    NetworkMonitor *raw = monitor.get();
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, raw, [raw] { emit raw->changed(); });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, raw, [raw] { emit raw->changed(); });
    return monitor;
}
