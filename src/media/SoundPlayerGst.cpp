// The application's short sounds (chime, rings, end tone, scanner beep) on a playbin of
// their own. The UI thread never calls into a pipeline: every state change, seek and
// teardown runs in order on the player's worker thread, and what the pipeline says
// comes back queued from the bus. A new sound replaces the old one by dropping the old
// pipeline on the worker and building a fresh one, so a pipeline still loading is never
// stopped from the UI thread while its streaming thread waits on it.
#include "core/MediaBackend.h"

#include <QLoggingCategory>
#include <QObject>

#include <gst/gst.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

std::unique_ptr<media::Player> makeGstSoundPlayer(); // MediaLibrary.cpp

namespace {

// Runs its jobs one after another on a thread of its own; going, it runs what is left.
class Worker
{
public:
    Worker() : m_thread([this] { run(); }) {}
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [this] { return m_done || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_done = false;
    std::thread m_thread; // last: it starts once the rest exists
};

// The way back to the UI thread from the bus and the worker. The lock keeps the
// context alive while a call is queued to it; a queued call whose context is gone
// is dropped by Qt.
struct Mailbox
{
    std::mutex lock;
    QObject *context = nullptr;

    template<typename F>
    void post(F &&f)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (context)
            QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
    }
};

// playbin's flags: sound only, its volume applied in the pipeline.
constexpr guint kAudioOnly = 0x2 | 0x10;

class GstSoundPlayer final : public media::Player
{
public:
    GstSoundPlayer() : m_mailbox(std::make_shared<Mailbox>()) { m_mailbox->context = &m_context; }

    ~GstSoundPlayer() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mailbox->lock);
            m_mailbox->context = nullptr;
        }
        drop();
        // Waits for the last teardown, so that no pipeline outlives the library's user.
        m_worker.reset();
    }

    void setListener(Listener listener) override { m_listener = std::move(listener); }

    void setSource(const QUrl &source) override
    {
        drop();
        m_source = source;
        m_status = Status::Loading;
        m_duration = -1;
        setState(State::Stopped);
    }

    void setLoops(int loops) override { m_loops = loops == kForever ? kForever : std::max(1, loops); }

    void setVolume(float volume) override
    {
        m_volume = std::clamp(volume, 0.0f, 1.0f);
        if (m_pipeline)
            onWorker(m_pipeline, [v = double(m_volume)](GstElement *p) { g_object_set(p, "volume", v, nullptr); });
    }

    void play() override
    {
        if (m_state == State::Playing || m_source.isEmpty())
            return;
        if (!m_pipeline && !build())
            return;
        if (m_state == State::Stopped)
            m_loopsLeft = m_loops;
        start(GST_STATE_PLAYING);
        setState(State::Playing);
    }

    void pause() override
    {
        if (m_source.isEmpty() || m_state == State::Paused)
            return;
        if (!m_pipeline && !build())
            return;
        start(GST_STATE_PAUSED);
        setState(State::Paused);
    }

    // The pipeline goes with the sound: the sound server's stream is let go at once.
    void stop() override
    {
        drop();
        if (m_status == Status::Loaded)
            m_status = Status::Loading;
        setState(State::Stopped);
    }

    void setPosition(qint64 ms) override
    {
        if (m_pipeline)
            onWorker(m_pipeline, [ms](GstElement *p) { seek(p, ms); });
    }

    qint64 duration() const override { return m_duration; }
    State state() const override { return m_state; }
    Status status() const override { return m_status; }

private:
    struct BusTag
    {
        std::shared_ptr<Mailbox> mailbox;
        GstSoundPlayer *player;
        quint64 generation;
    };

    static void seek(GstElement *p, qint64 ms)
    {
        gst_element_seek_simple(p, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                std::max<qint64>(0, ms) * GST_MSECOND);
    }

    // Runs `job` on the worker with its own reference to the pipeline.
    template<typename F>
    void onWorker(GstElement *pipeline, F job)
    {
        if (!m_worker)
            m_worker = std::make_unique<Worker>();
        gst_object_ref(pipeline);
        m_worker->post([pipeline, job = std::move(job)] {
            job(pipeline);
            gst_object_unref(pipeline);
        });
    }

    bool build()
    {
        GstElement *p = gst_element_factory_make("playbin", nullptr);
        if (!p) {
            fail(QStringLiteral("playbin is missing"));
            return false;
        }
        const QByteArray uri = m_source.toEncoded();
        g_object_set(p, "uri", uri.constData(), "flags", kAudioOnly, "volume", double(m_volume), nullptr);
        ++m_generation;
        gst_bus_set_sync_handler(GST_ELEMENT_BUS(p), &GstSoundPlayer::onBusMessage,
                                 new BusTag{m_mailbox, this, m_generation},
                                 [](gpointer d) { delete static_cast<BusTag *>(d); });
        m_pipeline = p;
        return true;
    }

    void start(GstState state)
    {
        onWorker(m_pipeline, [state, mailbox = m_mailbox, self = this, generation = m_generation](GstElement *p) {
            if (gst_element_set_state(p, state) == GST_STATE_CHANGE_FAILURE) {
                mailbox->post([self, generation] {
                    if (generation == self->m_generation)
                        self->fail(QStringLiteral("the sound does not start"));
                });
            }
        });
    }

    // Hands the pipeline to the worker to stop and release.
    void drop()
    {
        if (!m_pipeline)
            return;
        GstElement *p = std::exchange(m_pipeline, nullptr);
        ++m_generation;
        if (!m_worker)
            m_worker = std::make_unique<Worker>();
        m_worker->post([p] {
            gst_element_set_state(p, GST_STATE_NULL);
            gst_bus_set_sync_handler(GST_ELEMENT_BUS(p), nullptr, nullptr, nullptr);
            gst_object_unref(p);
        });
    }

    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        if (m_listener.stateChanged)
            m_listener.stateChanged(state);
    }

    void fail(const QString &text)
    {
        drop();
        m_status = Status::Invalid;
        setState(State::Stopped);
        if (m_listener.failed)
            m_listener.failed(text);
    }

    void onLoaded(quint64 generation)
    {
        if (generation != m_generation)
            return;
        m_status = Status::Loaded;
        if (m_duration < 0) {
            onWorker(m_pipeline, [mailbox = m_mailbox, self = this, generation](GstElement *p) {
                gint64 ns = -1;
                if (gst_element_query_duration(p, GST_FORMAT_TIME, &ns) && ns >= 0) {
                    mailbox->post([self, generation, ms = qint64(ns / GST_MSECOND)] {
                        if (generation == self->m_generation)
                            self->m_duration = ms;
                    });
                }
            });
        }
    }

    void onEnded(quint64 generation)
    {
        if (generation != m_generation)
            return;
        if (m_loops == kForever || --m_loopsLeft > 0) {
            onWorker(m_pipeline, [](GstElement *p) { seek(p, 0); });
            if (m_listener.positionChanged)
                m_listener.positionChanged(0);
            return;
        }
        drop();
        m_status = Status::Ended;
        setState(State::Stopped);
        if (m_listener.ended)
            m_listener.ended();
    }

    // On a streaming thread (or the worker): only what the UI thread needs, queued.
    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
    {
        const BusTag *t = static_cast<const BusTag *>(data);
        GstSoundPlayer *self = t->player;
        const quint64 generation = t->generation;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            t->mailbox->post([self, generation] { self->onEnded(generation); });
            break;
        case GST_MESSAGE_ASYNC_DONE:
            t->mailbox->post([self, generation] { self->onLoaded(generation); });
            break;
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // GStreamer's sentence only; its debug detail may quote paths and addresses.
            const QString text = QString::fromUtf8(error ? error->message : "error");
            if (error)
                g_error_free(error);
            t->mailbox->post([self, generation, text] {
                if (generation == self->m_generation)
                    self->fail(text);
            });
            break;
        }
        default:
            break;
        }
        // A dropped message is the handler's to release.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    QObject m_context; // the queued calls' receiver, on the UI thread
    std::shared_ptr<Mailbox> m_mailbox;
    std::unique_ptr<Worker> m_worker;
    GstElement *m_pipeline = nullptr;
    // Raised with every pipeline built or dropped: what an older one says is stale.
    quint64 m_generation = 0;
    Listener m_listener;
    QUrl m_source;
    int m_loops = 1;
    int m_loopsLeft = 1;
    float m_volume = 1.0f;
    State m_state = State::Stopped;
    Status m_status = Status::Loading;
    qint64 m_duration = -1;
};

} // namespace

std::unique_ptr<media::Player> makeGstSoundPlayer()
{
    gst_init(nullptr, nullptr); // once; later calls return at once
    return std::make_unique<GstSoundPlayer>();
}
