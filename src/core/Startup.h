#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoroTask>

#include <functional>

class QQuickWindow;

// The second half of start-up, the first-frame watcher and the application's
// lifecycle.
class Startup : public QObject
{
    Q_OBJECT

public:
    static Startup *instance();

    // Global.init: the messaging engine's start (preferences, frame handlers), then
    // systemInfo and the watcher, then the session. The two steps come from the
    // layers above core, set by main before init runs.
    static QCoro::Task<void> init();
    // The two halves of init, for the program: the root view is built after the
    // first, and the session step (at a cold start only the user-info request, which
    // cannot change the login page) runs once the first frame is drawn, so that
    // neither the request nor the HTTPS client it makes holds up the first frame.
    static QCoro::Task<void> initBeforeSession();
    static QCoro::Task<void> initSession();
    using InitStep = std::function<QCoro::Task<void>()>;
    // Without one, only the stored theme and locale are restored.
    static void setEngineInit(InitStep step);
    // Without one, there is no session to start.
    static void setSessionInit(InitStep step);

    // The window whose first drawn frame the watcher waits for.
    static void watchWindow(QQuickWindow *window);
    static bool firstFrameDrawn() { return instance()->m_firstFrame; }
    // Global.checkFirstFrame: polls every 10 ms; at the first frame it stops and, when
    // the application is active, marks it in front.
    void startFirstFrameWatcher();
    bool watcherRunning() const { return m_watcher.isActive(); }

    // The rest of the resume handler, supplied by the messaging engine: catch up on
    // missed messages and poll the notices, when the conversation list has been built
    // and the channel was not closed by the client.
    static void setResumeHandler(std::function<void()> handler);
    static void runResumeHandler();

signals:
    void firstFrame();

private:
    explicit Startup(QObject *parent = nullptr);
    void tick();

    bool m_firstFrame = false;
    QTimer m_watcher;
    std::function<void()> m_resume;
    InitStep m_engineInit;
    InitStep m_sessionInit;
};

// Follows the application's state; a repeated state does nothing.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    enum State { Resumed, Inactive, Hidden, Paused, Detached };
    Q_ENUM(State)

    static AppLifecycle *instance();
    // Registers with the application once.
    void install();
    void handle(State state);
    State state() const { return m_state; }

signals:
    // The process is ending: the push channel closes.
    void detached();

private:
    explicit AppLifecycle(QObject *parent = nullptr) : QObject(parent) {}
    bool m_installed = false;
    bool m_known = false;
    State m_state = Paused;
};
