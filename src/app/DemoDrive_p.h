#pragma once

#include <QString>

#include <QCoroTask>

class QQuickWindow;

// Options for the end-to-end check of the run command: sign in as a demo user the way
// the login button does, and report (or capture) the home frame once its channel is
// "Online", and place a call from there. Only tests and screenshots use them; without them nothing here runs.
struct DemoDriveOptions
{
    QString signInAs; // an account name or phone; the password comes from the environment
    bool quitWhenOnline = false;
    QString screenshotPath; // a PNG of the home frame once it is online
    QString callUser;       // a voice call to this user id once online, as the composer's button places it
    // Prints "sign-in-ms: <ms>", from the submit to the swap of the first frame drawn with
    // the home frame online, and goes on at once, without the moment given to the rows.
    bool reportSignIn = false;
    bool testControl = false; // the call driver of the two-process tests (TestControl_p.h)
    int timeoutMs = 60000;
};

namespace DemoDrive {
// The environment variable that holds the password for signInAs.
inline constexpr const char *passwordVariable = "KAVREL_SIGN_IN_PASSWORD";

bool wanted(const DemoDriveOptions &options);
// Starts once the first frame is drawn. Prints "home-frame-online: <user id>" when the
// home frame shows with the channel up; exits with 2 when that does not happen in time.
void start(QQuickWindow *window, const DemoDriveOptions &options);
// A call with the user's profile record as the peer, as the profile page places it.
QCoro::Task<void> placeCall(QString userId, bool video);
} // namespace DemoDrive
