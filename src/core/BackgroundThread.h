#pragma once

// Worker threads that serve the UI thread (the database writer, the frame sealer): named,
// so that a profile tells them apart, and scheduled not to preempt the UI thread when
// they wake up. Their share of the CPU is unchanged, and on an idle core they run at once;
// on a busy core a job waits for the running thread's turn to end instead of cutting in,
// so the work queued meanwhile goes with it (one commit for a burst of received frames,
// not one per frame with two thread switches each).
namespace core {

// Call on the worker thread itself; only the first call of a thread does anything.
void markBackgroundThread(const char *name);

} // namespace core
