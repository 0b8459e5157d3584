#pragma once

#include <QCoroTask>

// Joins the layers that core cannot link: the engine's and the session's start-up
// steps, the resume catch-up, the tab badge of the conversation list and the shell's
// conversation rows. Once, from main, after AppRouter::setUp.
namespace AppWiring {

void install();

// The resume handler's catch-up: nothing before the conversation list was built or
// while the channel is closed by the client; otherwise "Refreshing" while missed
// messages are fetched, then every notice counter is polled.
QCoro::Task<void> resume();

} // namespace AppWiring
