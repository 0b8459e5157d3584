#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Service {

// The service's keys and certificates in its data folder: a local test CA, a server
// certificate issued by it, and the RSA key pair of the field encryption. Made at the
// first start, reused afterwards; a server certificate that no longer fits (expiring,
// another CA, a host it does not name) is issued again.
class TlsMaterial
{
public:
    // Loads or creates everything in dir. hosts are the names the server
    // certificate must carry besides 127.0.0.1, ::1 and localhost.
    bool ensure(const QString &dir, const QStringList &extraHosts, QString *error);

    QString caFile() const { return m_caFile; }
    QString publicKeyFile() const { return m_publicKeyFile; }

    QByteArray caPem() const { return m_caPem; }
    QByteArray serverCertPem() const { return m_serverCertPem; }
    QByteArray serverKeyPem() const { return m_serverKeyPem; }
    QByteArray servicePublicPem() const { return m_servicePublicPem; }
    QByteArray servicePrivatePem() const { return m_servicePrivatePem; }

    // What this start did, for the console.
    QStringList notes() const { return m_notes; }

private:
    QString m_caFile;
    QString m_publicKeyFile;
    QByteArray m_caPem;
    QByteArray m_serverCertPem;
    QByteArray m_serverKeyPem;
    QByteArray m_servicePublicPem;
    QByteArray m_servicePrivatePem;
    QStringList m_notes;
};

} // namespace Service
