#include "core/LocalStorage.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

struct Store
{
    bool loaded = false;
    QString path;
    QVariantMap session;              // never written anywhere
    QMap<QString, QString> persisted; // the in-memory copy of the file
    bool dirty = false;               // persisted differs from the file
    bool writeQueued = false;
    bool postRoutineAdded = false;
};

QMutex g_mutex;
Store g_store;

QString preferencesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

// Reads the file into memory. Anything unreadable or not a JSON object reads as
// empty; the file itself stays as it is until the next change is written.
void loadLocked()
{
    if (g_store.loaded)
        return;
    g_store.loaded = true;
    g_store.path = preferencesPath();
    g_store.persisted.clear();
    g_store.dirty = false;

    QFile file(g_store.path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStorage) << "preferences unreadable, starting empty:" << file.errorString();
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcStorage) << "preferences damaged, starting empty";
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            g_store.persisted.insert(it.key(), it.value().toString());
    }
}

void writeLocked()
{
    if (!g_store.dirty)
        return;
    g_store.dirty = false;

    QJsonObject object;
    for (auto it = g_store.persisted.cbegin(); it != g_store.persisted.cend(); ++it)
        object.insert(it.key(), it.value());

    PrivateFiles::makeFolder(QFileInfo(g_store.path).absolutePath());
    // QSaveFile writes beside the target and renames on commit, so a crash
    // mid-write leaves the previous file intact.
    QSaveFile file(g_store.path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcStorage) << "cannot write preferences:" << file.errorString();
        return;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // The temporary file becomes the preferences: private before it takes their name.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!file.commit())
        qCWarning(lcStorage) << "cannot write preferences:" << file.errorString();
}

void flushNow()
{
    QMutexLocker lock(&g_mutex);
    writeLocked();
}

// Marks the file stale and writes it on the next pass of the event loop, so a
// burst of changes gives one write. Without an event loop it writes at once.
void scheduleWriteLocked()
{
    g_store.dirty = true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        writeLocked();
        return;
    }
    if (!g_store.postRoutineAdded) {
        // Whatever is still pending is written when the application object goes away.
        qAddPostRoutine(flushNow);
        g_store.postRoutineAdded = true;
    }
    if (g_store.writeQueued)
        return;
    g_store.writeQueued = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            QMutexLocker lock(&g_mutex);
            g_store.writeQueued = false;
            writeLocked();
        },
        Qt::QueuedConnection);
}

} // namespace

const QStringList &LocalStorage::keys()
{
    static const QStringList sessionKeys{QStringLiteral("token"), QStringLiteral("info"), QStringLiteral("public_pem"),
                                         QStringLiteral("private_pem")};
    return sessionKeys;
}

bool LocalStorage::isSessionKey(const QString &key)
{
    return keys().contains(key);
}

QVariant LocalStorage::get(const QString &key)
{
    QMutexLocker lock(&g_mutex);
    if (isSessionKey(key))
        return g_store.session.value(key);
    loadLocked();
    const auto it = g_store.persisted.constFind(key);
    return it == g_store.persisted.cend() ? QVariant() : QVariant(*it);
}

void LocalStorage::save(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&g_mutex);
    if (isSessionKey(key)) {
        g_store.session.insert(key, value);
        return;
    }
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument("LocalStorage: a persisted value must be a text");
    loadLocked();
    const QString text = value.toString();
    const auto it = g_store.persisted.constFind(key);
    if (it != g_store.persisted.cend() && *it == text)
        return;
    g_store.persisted.insert(key, text);
    scheduleWriteLocked();
}

void LocalStorage::remove(const QString &key)
{
    QMutexLocker lock(&g_mutex);
    if (isSessionKey(key)) {
        g_store.session.remove(key);
        return;
    }
    loadLocked();
    if (g_store.persisted.remove(key) == 0)
        return;
    scheduleWriteLocked();
}

void LocalStorage::flush()
{
    flushNow();
}

QString LocalStorage::filePath()
{
    QMutexLocker lock(&g_mutex);
    loadLocked();
    return g_store.path;
}

void LocalStorage::resetForTest()
{
    QMutexLocker lock(&g_mutex);
    // A clean exit writes what is pending; the session tier dies with the process.
    writeLocked();
    g_store.session.clear();
    g_store.persisted.clear();
    g_store.loaded = false;
}
