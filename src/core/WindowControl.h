#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>

// The main window as the window controller sees it. The Qt implementation drives a
// QQuickWindow; tests drive a fake.
class WindowControl : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The window exists and may be shown; ready() has been emitted.
    virtual bool isReady() const = 0;

    virtual void setSize(const QSize &size) = 0;
    virtual QSize size() const = 0;
    virtual void setMinimumSize(const QSize &size) = 0;
    virtual QSize minimumSize() const = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual bool isResizable() const = 0;
    virtual void center() = 0;
    // No system title bar; the pages draw their own window buttons.
    virtual void setFrameless(bool frameless) = 0;
    // While on, the close button only emits closeRequested().
    virtual void setCloseIntercepted(bool intercepted) = 0;
    virtual bool isCloseIntercepted() const = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    // Hides and destroys the window; the application ends.
    virtual void destroy() = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void restore() = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isVisible() const = 0;
    // Moves or resizes the window with the pointer, as the system title bar would.
    virtual void startDrag() = 0;
    virtual void startResize(Qt::Edges edges) = 0;

signals:
    void ready();
    void closeRequested();
    void focusGained();
    void stateChanged();
};

// The QQuickWindow of the root view. Until attach() there is no window: calls are
// remembered where that matters (frameless, close interception) and ignored otherwise.
class QtWindowControl : public WindowControl
{
    Q_OBJECT

public:
    explicit QtWindowControl(QObject *parent = nullptr);

    // The window is created; emits ready().
    void attach(QQuickWindow *window);
    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.data()); }

    bool isReady() const override { return m_window; }
    void setSize(const QSize &size) override;
    QSize size() const override;
    void setMinimumSize(const QSize &size) override;
    QSize minimumSize() const override { return m_minimum; }
    void setResizable(bool resizable) override;
    bool isResizable() const override { return m_resizable; }
    void center() override;
    void setFrameless(bool frameless) override;
    void setCloseIntercepted(bool intercepted) override { m_intercept = intercepted; }
    bool isCloseIntercepted() const override { return m_intercept; }
    void show() override;
    void hide() override;
    void destroy() override;
    void minimize() override;
    void maximize() override;
    void restore() override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isVisible() const override;
    void startDrag() override;
    void startResize(Qt::Edges edges) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyConstraints();

    // A QWindow pointer: while the window is destroyed it still sends events, by then no
    // longer a QQuickWindow.
    QPointer<QWindow> m_window;
    QSize m_minimum;
    bool m_resizable = true;
    bool m_frameless = false;
    bool m_intercept = false;
    bool m_destroying = false;
};
