#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running client per profile folder: two clients on one database and one account
// would disagree and miss messages. The first start holds a lock on a file in the
// folder and listens on a local socket; a later start finds the lock, asks the running
// one to raise its window and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this start now holds the profile (also when a crashed start left its
    // lock behind). False when another running start holds it.
    bool claim();
    bool isPrimary() const { return m_server != nullptr; }
    // From a start that could not claim: asks the holder to raise its window. False
    // when it did not answer within timeoutMs.
    bool askPrimaryToShow(int timeoutMs = 5000);

    QString lockPath() const;
    // The local socket's name: one per profile folder.
    static QString serverName(const QString &folder);

signals:
    // A later start on the same profile wants the window in front.
    void showRequested();

private:
    void listen();

    struct Lock;

    QString m_folder;
    std::unique_ptr<Lock> m_lock;
    QLocalServer *m_server = nullptr;
};
