/*
 * Plays the application's sounds by file name through one player held for the whole process.
 * Nothing is heard until initialize has put a player there, and a later initialize replaces it. A
 * play call resets that player before configuring and starting it, and the Qt implementation
 * passes these steps to a media backend player it makes on demand.
 */
#include "core/VymSound.h"

#include "core/Global.h"
#include "core/MediaBackend.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcSound, "kavrel.sound")

std::unique_ptr<SoundPlayer> &sharedPlayer()
{
    static std::unique_ptr<SoundPlayer> player;
    return player;
}

// The media backend goes while the application object still exists.
void dropSharedPlayer()
{
    // The slot is left null, so later play and stop calls return without doing anything.
    sharedPlayer().reset();
}
} // namespace

QtSoundPlayer::QtSoundPlayer() = default;
QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::ensure()
{
    // A failed creation is not remembered, so the next setter or play tries again. The listener
    // goes on once, with the new player.
    if (!m_player) {
        if (media::Backend *backend = media::backend())
            m_player = backend->makeSoundPlayer();
        // Without a sound server or with a broken file the sound is skipped; the
        // player stays usable for the next one.
        if (m_player) {
            media::Player::Listener listener;
            listener.failed = [](const QString &text) { qCInfo(lcSound).noquote() << "sound:" << text; };
            m_player->setListener(std::move(listener));
        }
    }
    return m_player != nullptr;
}

void QtSoundPlayer::release()
{
    // Tests m_player instead of calling ensure(), so a release before the first sound does not
    // load the backend.
    if (!m_player)
        return;
    m_player->stop();
    m_player->setSource(QUrl());
}

void QtSoundPlayer::setLoop(bool loop)
{
    if (ensure())
        m_player->setLoops(loop ? media::Player::kForever : 1);
}

void QtSoundPlayer::setVolume(double volume)
{
    if (ensure())
        m_player->setVolume(float(volume));
}

void QtSoundPlayer::setSource(const QUrl &source)
{
    if (ensure())
        m_player->setSource(source);
}

void QtSoundPlayer::play()
{
    if (ensure())
        m_player->play();
}

void QtSoundPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

// ---------------------------------------------------------------------------------

VymSound *VymSound::create(QQmlEngine *, QJSEngine *)
{
    static VymSound *const sound = new VymSound;
    // Without this the QML engine could take the shared object as its own and delete it.
    QJSEngine::setObjectOwnership(sound, QJSEngine::CppOwnership);
    return sound;
}

void VymSound::initialize(std::unique_ptr<SoundPlayer> player)
{
    static bool cleanupAdded = false;
    // Keeps a repeated initialize from adding the routine twice; without an application object the
    // registration is left to a later call.
    if (!cleanupAdded && QCoreApplication::instance()) {
        qAddPostRoutine(dropSharedPlayer);
        cleanupAdded = true;
    }
    sharedPlayer() = player ? std::move(player) : std::make_unique<QtSoundPlayer>();
}

QUrl VymSound::soundUrl(const QString &name)
{
    return QUrl::fromLocalFile(Global::assetPath(QStringLiteral("audio/") + name));
}

void VymSound::play(const QString &name, bool loop)
{
    SoundPlayer *player = sharedPlayer().get();
    if (!player)
        return;
    // Release comes first so the new loop count and volume do not reach the sound still playing.
    player->release();
    player->setLoop(loop);
    player->setVolume(1.0);
    player->setSource(soundUrl(name));
    player->play();
}

void VymSound::playMessage()
{
    play(QStringLiteral("message.mp3"), false);
}

void VymSound::playAudioCall()
{
    play(QStringLiteral("talk_call.mp3"), true);
}

void VymSound::playVideoCall()
{
    play(QStringLiteral("talk_video_call.mp3"), true);
}

void VymSound::playTalkStop()
{
    play(QStringLiteral("talk_cancel.mp3"), false);
}

void VymSound::playScan()
{
    play(QStringLiteral("scan.mp3"), false);
}

void VymSound::stop()
{
    if (SoundPlayer *player = sharedPlayer().get())
        player->stop();
}
