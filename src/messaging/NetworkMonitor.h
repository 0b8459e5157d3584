#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Notices of changes in network connectivity. This base class never notifies by itself
// (a machine without a backend, and tests, which emit changed() themselves);
// createPlatform() gives the system's notices when a backend loads.
class NetworkMonitor : public QObject
{
    Q_OBJECT

public:
    explicit NetworkMonitor(QObject *parent = nullptr) : QObject(parent) {}
    ~NetworkMonitor() override;

    using Factory = std::function<std::unique_ptr<NetworkMonitor>()>;

    // Reachability and transport changes of the platform's network information, or a
    // monitor that never notifies when no backend is available.
    static std::unique_ptr<NetworkMonitor> createPlatform();

signals:
    void changed();
};
