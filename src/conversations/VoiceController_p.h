#pragma once

#include "messaging/db/Records.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

class QQmlEngine;
class QJSEngine;

// The one audio player behind the voice notes, as an interface so tests can drive it.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };
    using QObject::QObject;
    // Starts a local file from its beginning.
    virtual void play(const QString &path) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seek(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual State state() const = 0;

signals:
    void stateChanged(AudioPlayer::State state);
    void positionChanged(qint64 ms);
    void finished();
    void failed(const QString &error);
};

// Plays one voice note at a time and moves on to the next unread received note when one
// ends. Bubbles listen to its signals and keep the ones of their own uuid.
class VoiceController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentUuid READ currentUuid NOTIFY currentChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY currentChanged)

public:
    static VoiceController *instance();
    // The instance when one was made, else null (closing a page makes no player).
    static VoiceController *existing();
    static VoiceController *create(QQmlEngine *, QJSEngine *);
    // Replaces the player (tests); nullptr restores the real one. No ownership is taken.
    void setPlayer(AudioPlayer *player);
    // Where the chat's loaded messages come from, newest first (the open chat's list).
    void setMessageSource(std::function<QList<Message>()> source);
    // What marks a note read once auto-play starts it (the engine's read receipt).
    void setReadMarker(std::function<void(const Message &)> marker);

    QString currentUuid() const { return m_uuid; }
    bool playing() const { return m_playing; }

    Q_INVOKABLE void play(const QString &uuid, const QString &file);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void seekSeconds(int seconds);
    Q_INVOKABLE bool isPlayingMessage(const QString &uuid) const { return !uuid.isEmpty() && uuid == m_uuid; }
    Q_INVOKABLE qint64 getDuration() const;
    Q_INVOKABLE void playNext();

    // The voice note's local file: the stored one when it is usable, else a download of its
    // web address into the cache (one at a time per address). The downloaded path is patched
    // into the message as "file", the address kept as "file_url". Empty when none.
    QCoro::Task<QString> fetch(Message message);
    Q_INVOKABLE void prepare(const Message &message);
    // Stores a measured waveform into the message.
    Q_INVOKABLE void storeWaveform(const QString &uuid, const QVariantList &values);

    // "mm:ss" from seconds rounded up (minutes take more digits from 100 on).
    Q_INVOKABLE static QString formatLength(double seconds);

public slots:
    void onApplicationStateChanged(Qt::ApplicationState state);

signals:
    void currentChanged();
    // "playing", "paused" or "stopped", for the note current when the player sent it.
    void playerStateChanged(const QString &uuid, const QString &state);
    void positionChanged(const QString &uuid, qint64 ms);
    void ready(const QString &uuid, const QString &file);

private:
    explicit VoiceController(QObject *parent = nullptr);
    AudioPlayer *player() const;
    void setCurrent(const QString &uuid, bool playing);
    void onFinished();

    QPointer<AudioPlayer> m_fake;
    AudioPlayer *m_real = nullptr;
    QList<QMetaObject::Connection> m_connections;
    std::function<QList<Message>()> m_source;
    std::function<void(const Message &)> m_readMarker;
    QString m_uuid;
    bool m_playing = false;
    QSet<QString> m_fetching;
};
