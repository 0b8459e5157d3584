#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// The platform's screen capture, behind an interface so tests can answer it.
class ScreenCapture
{
public:
    enum class Mode { Region, Window, Screen };
    virtual ~ScreenCapture() = default;
    // Screen mode writes the PNG to `path` and returns nothing; region and window return the
    // PNG bytes (empty when the user cancelled).
    virtual QCoro::Task<QByteArray> capture(Mode mode, QString path) = 0;

    // Never null; set(nullptr) restores the platform one. No ownership is taken.
    static ScreenCapture *get();
    static void set(ScreenCapture *capture);

    // "<cache>/images/cap_<microseconds since the epoch>.png"; the folder is made when
    // missing, the parts joined by QDir (the platform's separator).
    static QString screenshotPath();
    // Captures in that mode and leaves the PNG at a new screenshot path; empty when
    // cancelled or nothing could be written.
    static QCoro::Task<QString> take(Mode mode);
};
