#include "platform/foundation/SignalCleanup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kSlots = 8;
constexpr std::size_t kPathBytes = 4096;
constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

// One registered path. `state` is 0 free, 1 being filled or emptied, 2 armed: the handler reads the
// path only while it sees 2, and the owner writes it only while it holds 1.
struct Slot {
  std::atomic<int> state{0};
  char path[kPathBytes];
};
static_assert(std::atomic<int>::is_always_lock_free);

// Signals are process-wide, so the registry is too.
std::array<Slot, kSlots> gSlots;
std::array<struct sigaction, kSignals.size()> gPrevious;
std::once_flag gInstalled;

extern "C" void removeRegisteredFiles(int signal) {
  const int savedErrno = errno;
  for (Slot& slot : gSlots) {
    if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
  }
  // End the way the signal would have ended the process without us (or hand it to whoever had it).
  for (std::size_t k = 0; k < kSignals.size(); ++k) {
    if (kSignals[k] == signal) ::sigaction(signal, &gPrevious[k], nullptr);
  }
  errno = savedErrno;
  ::raise(signal);
}

void installHandlers() {
  for (std::size_t k = 0; k < kSignals.size(); ++k) {
    struct sigaction current {};
    if (::sigaction(kSignals[k], nullptr, &current) != 0) continue;
    gPrevious[k] = current;
    if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGINT of a job started in the background
    struct sigaction ours {};
    ours.sa_handler = removeRegisteredFiles;
    sigemptyset(&ours.sa_mask);
    for (int other : kSignals) sigaddset(&ours.sa_mask, other);
    ours.sa_flags = SA_RESETHAND;
    ::sigaction(kSignals[k], &ours, nullptr);
  }
}

}  // namespace

RemoveFileOnTerminationSignal::RemoveFileOnTerminationSignal(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text.size() >= kPathBytes) return;
  std::call_once(gInstalled, installHandlers);
  for (std::size_t k = 0; k < kSlots; ++k) {
    int expected = 0;
    if (gSlots[k].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      std::memcpy(gSlots[k].path, text.c_str(), text.size() + 1);
      gSlots[k].state.store(2, std::memory_order_release);
      slot_ = static_cast<int>(k);
      return;
    }
  }
}

RemoveFileOnTerminationSignal::~RemoveFileOnTerminationSignal() {
  if (slot_ >= 0) gSlots[static_cast<std::size_t>(slot_)].state.store(0, std::memory_order_release);
}

bool processIsRunning(long pid) {
  if (pid <= 0) return true;  // not a single process: never treat as gone
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace platform
