#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The one key-value store. The four session keys live in memory only; every other
// key is persisted as text in "preferences.json" in the application-data folder.
// A change is visible to get() at once; the file is rewritten (atomically) on the
// next pass of the event loop, so a burst of changes gives one write. A damaged or
// unreadable file reads as empty and stays as it is until the next change.
class LocalStorage
{
public:
    static const QStringList &keys(); // "token", "info", "public_pem", "private_pem"
    static bool isSessionKey(const QString &key);

    static QVariant get(const QString &key); // null QVariant when absent
    static void save(const QString &key,
                     const QVariant &value); // throws std::invalid_argument for a non-text persisted value
    static void remove(const QString &key);

    // Blocks until pending writes reach the disk (shutdown, tests).
    static void flush();
    // Path of the preferences file.
    static QString filePath();
    // Tests: forget the in-memory state (as a new process would) and reread the file.
    static void resetForTest();
};
