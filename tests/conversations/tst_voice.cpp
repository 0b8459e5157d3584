// The voice controller: one player for every note, auto-play of the next unread received
// note (own and read ones skipped), pause when the window loses the focus and resume unless
// the user paused, and one download of a note's address that keeps it under "file_url".

#include "EngineFixture.h"
#include "ScratchDir.h"
#include "core/Session.h"

#include "messaging/MessageFiles.h"
#include "conversations/VoiceController_p.h"
#include "core/api/chat_api.h"

#include <QtTest>
#include <QMetaEnum>

using namespace enginetest;

namespace {

// Plays no sound. Its calls change the state and emit at once, inside the call, so a test can
// check the outcome on the next line without waiting. Paths handed to play() pile up in played, in
// order and with repeats.
class FakePlayer : public AudioPlayer
{
public:
    QStringList played;
    State now = State::Stopped;
    void play(const QString &path) override
    {
        played.append(path);
        set(State::Playing);
    }
    void pause() override { set(State::Paused); }
    void resume() override { set(State::Playing); }
    void stop() override { set(State::Stopped); }
    void seek(qint64) override {}
    qint64 duration() const override { return 5000; }
    State state() const override { return now; }
    // The new state is stored before the signal goes out, so a slot that asks state() already sees
    // it. The signal is sent even when the state does not change.
    void set(State s)
    {
        now = s;
        emit stateChanged(s);
    }
    // A note that reaches its end, as opposed to stop(): the state drops to Stopped first and
    // finished() follows. Since stop() never emits finished(), auto-play can tell an interruption
    // from a natural end.
    void end()
    {
        set(State::Stopped);
        emit finished();
    }
};

// Puts a file at the very path the cache uses for an address ending in name. The same name gives
// the same path again, so tests can share "a.aac". The bytes need not be audio, because FakePlayer
// never opens the file.
QString cachedNote(const QString &name)
{
    const QString path = MessageFiles::voicePathFor(QStringLiteral("https://h.invalid/") + name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("not really audio");
    return path;
}

// The file argument may be a local path or a web address, and it goes into the JSON as given. An
// empty sender stands for the user's own note. For example, note("D", d, kBob, 2) is an unread
// note received from kBob.
Message note(const QString &uuid, const QString &file, const QString &from, int status,
             const QString &type = QStringLiteral("sound"))
{
    Message m;
    m.uuid = uuid;
    // The type is looked up by its enum key, so the string must match a key exactly; keyToValue
    // gives -1 for an unknown one.
    m.type = MessageType::Value(QMetaEnum::fromType<MessageType::Value>().keyToValue(type.toLatin1().constData()));
    m.status = MessageStatus::Value(status);
    m.sendUserId = from;
    const QJsonObject body{{QStringLiteral("file"), file}};
    m.content = QString::fromUtf8(QJsonDocument(body).toJson());
    // The JSON text is set for each type, the parsed body just for the types that carry one, so
    // the text message in the auto-play test follows the same rule as the notes.
    if (Message::hasBody(m.type))
        m.body = body;
    return m;
}

} // namespace

class TestVoice : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots. aReceivedAddressDownloadsOnce starts the service, signs in and starts
    // the engine, and the slot after it relies on that, so those two must keep their order.
    EngineFixture e;
    FakePlayer player;
    QList<Message> messages; // newest first, as the open chat keeps them
    // The uuids the controller asked to have marked as read, in order.
    QStringList marked;

    VoiceController *vc() { return VoiceController::instance(); }

private slots:
    void initTestCase()
    {
        vc()->setPlayer(&player);
        // The lambda reads the member at each call, so a test can change messages after this
        // set-up and the controller sees the new list.
        vc()->setMessageSource([this] { return messages; });
        vc()->setReadMarker([this](const Message &m) { marked.append(m.uuid); });
    }

    void cleanupTestCase()
    {
        // The controller holds the address of a member of this object, so it has to let go of it
        // before the object is destroyed.
        vc()->setPlayer(nullptr);
        e.stopEngine();
    }

    void init()
    {
        // Stopping comes before the clearing, so whatever the stop sets off does not leak into the
        // next test's lists. messages is not reset here; a test that depends on it fills it
        // itself.
        vc()->stop();
        player.played.clear();
        marked.clear();
    }

    void autoPlaySkipsOwnAndReadNotes()
    {
        // Every note gets a real file, including the own and the read one. If B or C is skipped,
        // the reason is then its sender or status and not a missing file.
        const QString a = cachedNote(QStringLiteral("a.aac")), b = cachedNote(QStringLiteral("b.aac")),
                      c = cachedNote(QStringLiteral("c.aac")), d = cachedNote(QStringLiteral("d.aac"));
        const QString elsewhere = testtmp::scratch().filePath(QStringLiteral("kavrel-voice.aac"));
        // The temporary creates an empty file and closes it at the end of the statement. X thus
        // names a file that exists, and its refusal comes down to where the file lies.
        QFile(elsewhere).open(QIODevice::WriteOnly);
        const int unread = 2, read = 3;
        // Oldest first, then reversed into the newest-first list the chat holds.
        QList<Message> oldestFirst{note(QStringLiteral("A"), a, kBob, read),
                                   note(QStringLiteral("B"), b, QString(), unread), // own
                                   note(QStringLiteral("C"), c, kBob, read),
                                   note(QStringLiteral("T"), QString(), kBob, unread, QStringLiteral("text")),
                                   note(QStringLiteral("X"), elsewhere, kBob, unread), // a path outside the cache
                                   note(QStringLiteral("D"), d, kBob, unread)};
        messages.clear();
        // Prepending turns A, B, C, T, X, D into D, X, T, C, B, A, so the next newer note sits at
        // the next lower index.
        for (const Message &m : oldestFirst)
            messages.prepend(m);

        vc()->play(QStringLiteral("A"), a);
        QCOMPARE(vc()->currentUuid(), QStringLiteral("A"));
        // The checks follow without a turn of the event loop, so the controller must choose the
        // next note inside this call. It passes B (own), C (read) and T (not a sound) and reaches
        // X.
        player.end();
        // X names a file outside the cache: it is never played, and auto-play stops there.
        QCOMPARE(player.played, QStringList{a});
        // A was already read and X was never played, so nothing may be marked.
        QVERIFY(marked.isEmpty());

        // In the newest-first list D, X, T, C, B, A, index 1 is X.
        messages.removeAt(1); // without X, D is next
        vc()->play(QStringLiteral("A"), a);
        player.end();
        QCOMPARE(player.played.last(), d);
        QCOMPARE(vc()->currentUuid(), QStringLiteral("D"));
        // A note that auto-play starts is marked as read; A, played by hand and read before, is
        // not.
        QCOMPARE(marked, QStringList{QStringLiteral("D")});
        player.end();
        // The three entries are a from the first round, then a and d from the second. Ending D
        // adds none.
        QCOMPARE(player.played.size(), 3); // D was the last one
        QVERIFY(!vc()->playing());
    }

    void startingAnotherStopsTheFirst()
    {
        const QString a = cachedNote(QStringLiteral("a.aac")), b = cachedNote(QStringLiteral("b.aac"));
        QStringList events;
        // The lambda writes to the local events, so the connection is kept and cut before the
        // function returns; a later signal would otherwise reach a dead list.
        auto c = connect(vc(), &VoiceController::playerStateChanged, this,
                         [&](const QString &uuid, const QString &state) {
                             events.append(uuid + QLatin1Char(':') + state);
                         });
        vc()->play(QStringLiteral("A"), a);
        vc()->play(QStringLiteral("B"), b);
        disconnect(c);
        // Since the last event must be B:playing, A's stop has to be reported before it, and under
        // A's uuid rather than B's.
        QVERIFY(events.contains(QStringLiteral("A:stopped")));
        QCOMPARE(events.last(), QStringLiteral("B:playing"));
        QVERIFY(vc()->isPlayingMessage(QStringLiteral("B")));
        // Never an address or a network path.
        vc()->play(QStringLiteral("C"), QStringLiteral("https://h.invalid/c.aac"));
        vc()->play(QStringLiteral("C"), QStringLiteral("//host/share/c.aac"));
        // init() emptied played, so it holds a and b. Both calls for C must be turned away before
        // they reach the player.
        QCOMPARE(player.played.last(), b);
    }

    void focusLossPausesAndReturnResumes_data()
    {
        QTest::addColumn<bool>("userPaused");
        QTest::newRow("playing") << false;
        QTest::newRow("paused by the user") << true;
    }

    void focusLossPausesAndReturnResumes()
    {
        QFETCH(bool, userPaused);
        vc()->play(QStringLiteral("A"), cachedNote(QStringLiteral("a.aac")));
        if (userPaused)
            vc()->pause();
        vc()->onApplicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(player.state(), AudioPlayer::State::Paused);
        // After the focus loss the player is paused in both rows, yet playing() differs: it stays
        // true for a note that was interrupted and is false for one the user paused. That
        // difference decides whether the return resumes.
        QCOMPARE(vc()->playing(), !userPaused);
        vc()->onApplicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(player.state(), userPaused ? AudioPlayer::State::Paused : AudioPlayer::State::Playing);
    }

    void lengths_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("shown");
        // Rounding has to come before the split into minutes and seconds: 59.2 becomes 60, hence
        // 01:00, where rounding the seconds alone would give 00:60.
        QTest::newRow("rounded up") << 59.2 << "01:00";
        QTest::newRow("whole") << 5.0 << "00:05";
        QTest::newRow("none") << 0.0 << "00:00";
        // 6000 / 60 is 100 minutes. There is no hours field; the minutes grow past two digits.
        QTest::newRow("long") << 6000.0 << "100:00";
    }

    void lengths()
    {
        QFETCH(double, seconds);
        QFETCH(QString, shown);
        QCOMPARE(VoiceController::formatLength(seconds), shown);
    }

    // Against the service: the address downloads once into the cache and the row keeps it.
    void aReceivedAddressDownloadsOnce()
    {
        QVERIFY2(e.startService(), qPrintable(e.f.service.errorString()));
        QVERIFY(e.signInAlice());
        QVERIFY(e.startEngine());
        QTemporaryDir dir;
        const QString picked = dir.filePath(QStringLiteral("note.aac"));
        {
            // The inner scope closes the file, which flushes the bytes to disk before the upload
            // reads them.
            QFile f(picked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("voice bytes");
        }
        const QString address = dbtest::run(api::uploadChatFile(picked)).fileAddress();
        QVERIFY(MessageFiles::isWebAddress(address));
        // A copy left in the cache would let fetch() finish without a download.
        QFile::remove(MessageFiles::voicePathFor(address));

        const Message message = note(newUuid(), address, kBob, 2);
        // fetch() rewrites the stored row of this message, so a row with the same uuid must exist
        // first. At this point its content has the address under "file".
        QVERIFY(dbtest::run(
            ImDb::insert(QStringLiteral("message_list"), {{QStringLiteral("uuid"), message.uuid},
                                                          {QStringLiteral("user_id"), kBob},
                                                          {QStringLiteral("group_id"), QString()},
                                                          {QStringLiteral("send_user_id"), kBob},
                                                          {QStringLiteral("content"), message.content},
                                                          {QStringLiteral("msg_type"), QStringLiteral("sound")}})));
        const QString local = dbtest::run(vc()->fetch(message));
        QCOMPARE(local, MessageFiles::voicePathFor(address));
        QVERIFY(MessageFiles::isInCache(local));
        const auto row = messageRow(message.uuid);
        QVERIFY(row);
        const QVariantMap stored =
            QJsonDocument::fromJson(row->value(QStringLiteral("content")).toString().toUtf8()).object().toVariantMap();
        // The two keys trade roles: "file" now names the cached copy, and the address it held has
        // moved to "file_url".
        QCOMPARE(stored.value(QStringLiteral("file")).toString(), local);
        QCOMPARE(stored.value(QStringLiteral("file_url")).toString(), address);

        // Fetched again (another bubble of the same address): no second download.
        const int before = int(e.f.service.requestLog().size());
        // message is const and still carries the address, not the local path, so the cached copy
        // has to be found from the address. Counting starts at before, which leaves the first
        // download out.
        QCOMPARE(dbtest::run(vc()->fetch(message)), local);
        int downloads = 0;
        const QJsonArray log = e.f.service.requestLog();
        for (int i = before; i < log.size(); ++i)
            if (log.at(i).toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/files")))
                ++downloads;
        QCOMPARE(downloads, 0);
    }

    // A note still downloading at logout: the download ends after its session did and
    // leaves nothing in the cache.
    void aDownloadThatOutlivesItsSessionWritesNothing()
    {
        QTemporaryDir dir;
        const QString picked = dir.filePath(QStringLiteral("late.aac"));
        {
            QFile f(picked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("late voice bytes");
        }
        const QString address = dbtest::run(api::uploadChatFile(picked)).fileAddress();
        const QString target = MessageFiles::voicePathFor(address);
        // With no earlier copy there, the file check at the end speaks for this fetch alone.
        QFile::remove(target);
        std::optional<QString> local;
        std::exception_ptr error;
        auto fetching = dbtest::capture(vc()->fetch(note(newUuid(), address, kBob, 2)), &local, &error);
        // The session moves on right after the fetch is started. The event loop runs again in
        // QTRY_VERIFY below, so the download finishes under a session that is no longer the
        // current one.
        Session::advance();
        QTRY_VERIFY(fetching.isReady());
        // An optional holding an empty string differs from one with no value, so the fetch must
        // still deliver a result: an empty path.
        QCOMPARE(local, std::optional<QString>(QString()));
        QVERIFY(!QFileInfo::exists(target));
    }
};

QTEST_MAIN(TestVoice)
#include "tst_voice.moc"
