#pragma once

#include <filesystem>

namespace platform {

// Removes a half-written file when the process is ended by SIGINT or SIGTERM while the guard
// lives; the program then still ends by that signal, as it would have without the guard. Normal
// clean-up (a thrown error, a finished file renamed into place) stays the owner's job: the guard
// only covers the ways of ending that run no destructor.
//
// The path is formatted when the guard is made, so the handler only calls unlink(), sigaction()
// and raise(), which are safe in a signal handler. A few guards may live at once (the rest are not
// covered); a path too long for the handler's buffer is not covered either. Handlers for the two
// signals are installed by the first guard and stay; a signal the process ignores stays ignored.
class RemoveFileOnTerminationSignal {
 public:
  explicit RemoveFileOnTerminationSignal(const std::filesystem::path& path);
  ~RemoveFileOnTerminationSignal();
  RemoveFileOnTerminationSignal(const RemoveFileOnTerminationSignal&) = delete;
  RemoveFileOnTerminationSignal& operator=(const RemoveFileOnTerminationSignal&) = delete;

  // False when the path could not be registered (all slots taken, or too long).
  bool covered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Whether a process of this id is running (or exists, as a zombie); false only when the system
// says there is no such process.
bool processIsRunning(long pid);

}  // namespace platform
