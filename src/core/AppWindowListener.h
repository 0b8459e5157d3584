#pragma once

#include "core/Tray.h"
#include "core/WindowControl.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

// The one controller of the main window and the tray icon: size presets, closing to
// the tray while signed in, focus, and the tray's menu and flicker.
class AppWindowListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool trayInited READ trayInited NOTIFY trayChanged)
    Q_PROPERTY(bool trayIconBlank READ trayIconBlank NOTIFY trayChanged)
    Q_PROPERTY(bool resizable READ resizable NOTIFY windowChanged)
    Q_PROPERTY(bool maximized READ isMaximized NOTIFY windowChanged)

public:
    using TrayFactory = std::function<std::unique_ptr<Tray>()>;

    // The process has one, from getInstance(); tests make their own.
    explicit AppWindowListener(QObject *parent = nullptr);
    static AppWindowListener *getInstance();
    static AppWindowListener *create(QQmlEngine *, QJSEngine *);

    // Start-up: frameless, close intercepted; the queued presets apply and the window
    // shows once control reports ready. Takes ownership of control.
    void init(WindowControl *control);
    WindowControl *control() const { return m_control; }
    // Where tray icons come from (tests install fakes).
    void setTrayFactory(TrayFactory factory) { m_trayFactory = std::move(factory); }

    bool ready() const { return m_ready; }
    bool trayInited() const { return m_trayInited; }
    bool trayIconBlank() const { return m_trayIconBlank; }
    bool resizable() const { return m_control && m_control->isResizable(); }
    bool isFlickering() const { return m_flickerTimer.isActive(); }
    int pendingCount() const { return int(m_pendingCalls.size()); }
    Tray *tray() const { return m_tray.get(); }

    // Presets: applied at once when ready, else queued in the order asked.
    Q_INVOKABLE void setDefaultWindowSize();
    Q_INVOKABLE void setLoginWindowSize();
    Q_INVOKABLE void setRegisterWindowSize();
    Q_INVOKABLE void setFindPasswordWindowSize();

    Q_INVOKABLE void showWindow();
    // Signed in: to the tray when its icon is shown, else minimised. Otherwise the
    // application ends.
    Q_INVOKABLE void closeWindow();
    Q_INVOKABLE void initTray();
    Q_INVOKABLE void removeTray();
    Q_INVOKABLE void flickerTray();
    Q_INVOKABLE void cancelFlickerTray();
    Q_INVOKABLE void setTrayIcon();
    Q_INVOKABLE void setTrayIconNull();
    // Asks "Are you sure to exit the app?" over the shown window.
    Q_INVOKABLE void exit();
    // What a confirmed exit does: the window goes and the application quits.
    void quitApp();

    // The window buttons and the title area of the pages.
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void maximize();
    Q_INVOKABLE void restore();
    Q_INVOKABLE bool isMaximized() const;
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void startDrag();
    // edges: Qt.LeftEdge | Qt.TopEdge ...
    Q_INVOKABLE void startResize(int edges);

    // One flicker step (the timer's tick).
    void flickerTick();

    static constexpr int kFlickerMs = 500;

signals:
    void readyChanged();
    void trayChanged();
    void windowChanged();
    // The window came to the front: the chat in front reloads its newest messages.
    void windowFocused();

private:
    void whenReady(std::function<void()> apply);
    void onReady();
    void onWindowClose();
    void onWindowFocus();
    void onTrayMenu(const QString &key);

    QPointer<WindowControl> m_control;
    bool m_ready = false;
    QList<std::function<void()>> m_pendingCalls;
    TrayFactory m_trayFactory;
    std::unique_ptr<Tray> m_tray;
    bool m_trayInited = false;
    bool m_trayIconBlank = false;
    QTimer m_flickerTimer;
};

// Notification badges: nothing to reset on the desktop.
class NotificationController
{
public:
    static void resetBadgeCounter() {}
};

// QML's AppWindowListener is the process's one instance. Registered through this
// wrapper because Qt 6.4 builds a singleton with a public default constructor itself
// (a second, unattached instance) instead of calling its create().
struct AppWindowListenerForeign
{
    Q_GADGET
    QML_FOREIGN(AppWindowListener)
    QML_NAMED_ELEMENT(AppWindowListener)
    QML_SINGLETON

public:
    static AppWindowListener *create(QQmlEngine *engine, QJSEngine *js)
    {
        return AppWindowListener::create(engine, js);
    }
};
