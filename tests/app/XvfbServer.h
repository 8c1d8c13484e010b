#pragma once

// The app tests' virtual X server: Xvfb on a free display of its own, with the programs under test
// started in its process group. The kernel kills every one of them when the test process ends,
// however it ends, and no descriptor of the test is inherited, so nothing outlives a stopped test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace app_test {

inline bool haveXvfb() { return std::system("command -v Xvfb > /dev/null 2>&1") == 0; }

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `text` as one single-quoted shell word.
inline std::string shellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A child of this test in the process group `group` (0: a group of its own), killed by the kernel
// when this test process ends; stdout and stderr go to `log`, and no descriptor of this process but
// `keepFd` (as descriptor 3) is inherited.
inline pid_t spawn(const std::vector<std::string>& argv, pid_t group, const std::filesystem::path& log,
                   int keepFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, group);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (keepFd == 3) ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    if (keepFd >= 0 && keepFd != 3) ::dup2(keepFd, 3);
    ::close_range(keepFd >= 0 ? 4 : 3, ~0u, 0);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, group == 0 ? pid : group);
  return pid;
}

class XvfbServer {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the server and waits until it reports its display, or until `deadline` (a hang guard);
  // ok() says whether it came up. Its output goes to folder/xvfb.log.
  XvfbServer(const std::filesystem::path& folder, Clock::time_point deadline) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    server_ = spawn({"/bin/sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24"}, 0,
                    folder / "xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    if (server_ < 0) {
      ::close(pipeFds[0]);
      return;
    }
    // The server writes its display number once it accepts clients.
    std::string display;
    for (char c = 0; display.empty() || display.back() != '\n';) {
      pollfd ready{pipeFds[0], POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0 || ::read(pipeFds[0], &c, 1) != 1)
        break;
      display += c;
    }
    ::close(pipeFds[0]);
    if (display.empty() || display.back() != '\n') {
      std::fprintf(stderr, "Xvfb did not start: %s\n", readText(folder / "xvfb.log").c_str());
      return;
    }
    display.pop_back();
    display_ = display;
  }
  ~XvfbServer() {
    if (server_ > 0) endGroup();
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // The display's number, for DISPLAY=":" + display().
  const std::string& display() const { return display_; }

  // Runs `command` with /bin/sh in the server's process group, its output to `log`; -1 when it
  // could not be started.
  pid_t start(const std::string& command, const std::filesystem::path& log) {
    if (!ok()) return -1;
    const pid_t pid = spawn({"/bin/sh", "-c", command}, server_, log);
    if (pid > 0) children_.push_back(pid);
    return pid;
  }

  // Whether the program `pid` has ended; its exit status (128 + signal when killed) goes to `code`.
  bool ended(pid_t pid, int& code) {
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
    code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::erase(children_, pid);
    return true;
  }

 private:
  // Ends every process of the group: asked first, so the X server removes its lock and socket,
  // then killed. The server is reaped last, so the group's number stays its own until then.
  void endGroup() {
    ::kill(-server_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(server_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == server_)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-server_, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    ::waitpid(server_, nullptr, 0);
  }

  pid_t server_ = -1;
  std::string display_;
  std::vector<pid_t> children_;  // started here and not yet reaped
};

}  // namespace app_test
