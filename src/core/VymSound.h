#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace media {
class Player;
}
class QQmlEngine;
class QJSEngine;

// The audio player the application's own sounds go through.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Stops and drops whatever was playing.
    virtual void release() = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

// The media library's player, made at the first sound so start-up does not load it.
class QtSoundPlayer : public SoundPlayer
{
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;

    void release() override;
    void setLoop(bool loop) override;
    void setVolume(double volume) override;
    void setSource(const QUrl &source) override;
    void play() override;
    void stop() override;

private:
    // Makes the player at the first use; false without the media library.
    bool ensure();
    std::unique_ptr<media::Player> m_player;
};

// The chime, the rings, the end-of-call tone and the scanner's beep, all on one
// shared player, so a new sound cuts off the one before.
class VymSound : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static VymSound *create(QQmlEngine *, QJSEngine *);

    // The shared player (a QtSoundPlayer when none is given). Until then nothing plays.
    static void initialize(std::unique_ptr<SoundPlayer> player = {});
    // A sound file of "assets/audio/".
    static void play(const QString &name, bool loop = true);
    Q_INVOKABLE static void playMessage();
    Q_INVOKABLE static void playAudioCall();
    Q_INVOKABLE static void playVideoCall();
    Q_INVOKABLE static void playTalkStop();
    Q_INVOKABLE static void playScan();
    Q_INVOKABLE static void stop();
    // No vibration on the desktop; onFinish is never called.
    Q_INVOKABLE static void vibrate(int seconds = 0) { Q_UNUSED(seconds) }
    static void vibrate(int seconds, const std::function<void()> &onFinish)
    {
        Q_UNUSED(seconds)
        Q_UNUSED(onFinish)
    }
    Q_INVOKABLE static void shortVibrate() {}

    static QUrl soundUrl(const QString &name);

private:
    explicit VymSound(QObject *parent = nullptr) : QObject(parent) {}
};
