#pragma once

class QQuickWindow;

// Puts the shell's app-wide pieces into the root window: the in-app banner wrapper
// that every view below the root reaches through InAppNotification.
namespace ShellSetup {
void install(QQuickWindow *window);
}
