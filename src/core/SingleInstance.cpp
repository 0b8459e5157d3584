#include "core/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#ifdef Q_OS_UNIX
#include <QCoreApplication>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace {
const QByteArray kShow = QByteArrayLiteral("show\n");
}

#ifdef Q_OS_UNIX
// The kernel's lock on the open file: it goes with the process, crashed or not, so no
// stale check is needed, and nothing waits for the disk (a lock file written and synced
// cost the first frame up to 280 ms on a busy disk). The file keeps the holder's process
// id, name and host in the lock-file layout, which a lock-file reader also honours.
struct SingleInstance::Lock
{
    int fd = -1;

    ~Lock()
    {
        if (fd >= 0)
            ::close(fd); // releases the lock; the file stays, so no one locks a removed one
    }

    bool tryLock(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
            return false;
        }
        const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                  + QCoreApplication::applicationName().toUtf8() + '\n'
                                  + QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t written = ::write(fd, holder.constData(), size_t(holder.size()));
            Q_UNUSED(written); // only informative: the lock itself is what excludes
        }
        return true;
    }
};
#else
struct SingleInstance::Lock
{
    std::unique_ptr<QLockFile> file;

    bool tryLock(const QString &path)
    {
        file = std::make_unique<QLockFile>(path);
        // Never stale by age: only a lock whose process is gone is taken over.
        file->setStaleLockTime(0);
        return file->tryLock(0);
    }
};
#endif

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent), m_folder(QDir(folder).absolutePath())
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("kavrel.lock"));
}

QString SingleInstance::serverName(const QString &folder)
{
    const QByteArray key = QDir(folder).absolutePath().toUtf8();
    return QStringLiteral("kavrel-")
           + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

bool SingleInstance::claim()
{
    if (m_server)
        return true;
    // The profile folder is the user's alone.
    if (!QDir(m_folder).exists()) {
        QDir().mkpath(QFileInfo(m_folder).absolutePath());
        QDir().mkdir(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_lock = std::make_unique<Lock>();
    if (!m_lock->tryLock(lockPath())) {
        m_lock.reset();
        return false;
    }
    listen();
    return true;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Only this user's processes may ask for the window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_folder);
    // A socket file left by a crashed start; the lock says none runs.
    QLocalServer::removeServer(name);
    m_server->listen(name);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto read = [this, peer] {
                if (peer->bytesAvailable() < kShow.size())
                    return;
                if (peer->read(kShow.size()) == kShow)
                    emit showRequested();
                peer->disconnectFromServer();
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            read();
        }
    });
}

bool SingleInstance::askPrimaryToShow(int timeoutMs)
{
    // The holder may be starting and not listen yet.
    const QDeadlineTimer deadline(timeoutMs);
    const QString name = serverName(m_folder);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(kShow);
            const bool sent = socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)));
            socket.disconnectFromServer();
            return sent;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
