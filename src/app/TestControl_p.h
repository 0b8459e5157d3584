#pragma once

#include <QString>

class QQuickWindow;

// The call driver of the two-process tests and benchmarks (--test-control): commands
// are read line by line from standard input, and what a call does is printed to standard
// output, one line an event, as "ctl <monotonic ms> <event> [words]":
//   ready <user id>, status <name>, state <name>, ice <link> <state>, ring <user id> <video|voice>,
//   ring-end, toast <text>, dialog <text>, page-open, mini-open, mini-closed, accepted,
//   report key=value ..., error <what>
// Commands: call <user id> <video|voice>, accept, refuse, cancel, hangup, minimise, restore,
// report, quit. The end of standard input quits the client, so that none outlives its test.
// Nothing of a peer (descriptions, candidates, frames) is printed: only states and counts.
namespace TestControl {
// Starts reading; the window is the one whose call views are looked at.
void install(QQuickWindow *window);
// Tells the test the client is signed in and online.
void reportReady(const QString &userId);
} // namespace TestControl
