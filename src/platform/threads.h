// A second thread, started as the host can: a system with no thread to give
// (a task limit reached, as systemd's TasksMax or ulimit -u set) makes the
// caller do the work itself, and never ends the process.
#pragma once

#include <functional>
#include <thread>

namespace dirweave {

/// Starts work on a thread of its own, into *thread; false, with *thread
/// left not joinable, when none could be started.
using ThreadStarter = std::function<bool(std::thread* thread, std::function<void()> work)>;

/// The real one: std::thread, its system_error turned into false.
bool StartThread(std::thread* thread, std::function<void()> work);

}  // namespace dirweave
