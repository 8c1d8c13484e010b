#pragma once

// Scripted input for automated runs of the application (GLOAMHOLD_SCRIPT names the file): timed
// key presses, taps on tagged views, drags, wheel turns, waits on the match, screenshots and quit.
// The player below turns each step into the same window events a player's input makes, and the
// window loop handles them like any others, so a script drives exactly the paths a person does.
//
// One command per line; blank lines and lines starting with '#' are skipped:
//   wait SEC                 let SEC seconds of wall time pass
//   frames N                 let N frames pass
//   key NAME [MOD...]        press and release a key: a-z, 0-9, space, return, escape, f11;
//                            modifiers alt, ctrl, shift, cmd
//   tap TAG                  click the centre of the first view tagged TAG, once it is on screen
//   click X Y                click at window point (X, Y)
//   drag X1 Y1 X2 Y2 SEC     press at the first point, move to the second over SEC seconds, release
//   scroll DY                one wheel event of DY lines (positive turns the wheel away)
//   fixed-dt SEC             step the world in fixed steps of SEC from now on, whatever the frames
//                            take (the host's fixed frame step)
//   await-turn SEAT [SEC]    wait until SEAT (a human seat) may act; fail after SEC (default 60)
//   await-shareplay [SEC]    wait until a SharePlay session is active
//   await-winner [SEC]       wait until the match has a winner
//   await-solo [SEC]         wait until no SharePlay session is active (the peer has gone)
//   await-live-qa [SEC]      wait until the live-device QA run (--live-device-qa) has finished
//   play-seat SEAT [SEC [N]] until the SharePlay session ends or the match is won, press Space
//                            whenever SEAT has been ready to act for SEC (default 1) seconds; with
//                            N, stop once the window has handled the N-th press
//   screenshot PATH          write the next composited frame as a PNG (several in a row all write it)
//   resize W H               resize the window to W x H points
//   signal int|term          send the program SIGINT or SIGTERM, as a terminal or a desktop does
//   quit                     end the program
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/canvas/Geometry.h"
#include "platform/foundation/Result.h"
#include "platform/ui/Input.h"

class VistrelUniversalSessionHost;
namespace platform::ui {
class LayoutTree;
}

namespace vistrel_script {

struct Wait {
  double seconds = 0;
};
struct Frames {
  std::int64_t count = 0;
};
struct Key {
  std::string name;
  platform::ui::Modifiers modifiers;
};
struct Tap {
  std::string tag;
};
struct Click {
  double x = 0;
  double y = 0;
};
struct Drag {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double seconds = 0;
};
struct Scroll {
  double lines = 0;
};
struct FixedDt {
  float seconds = 0;
};
enum class Condition { seatTurn, sharePlayActive, sharePlayEnded, winner, liveDeviceQADone };
struct Await {
  Condition condition = Condition::winner;
  std::int64_t seat = 0;
  double timeoutSec = 60;
};
struct PlaySeat {
  std::int64_t seat = 0;
  double readySec = 1;
  std::optional<std::int64_t> presses;  // none: until the session ends or the match is won
};
struct Screenshot {
  std::filesystem::path path;
};
struct Resize {
  int width = 0;
  int height = 0;
};
struct Signal {
  int number = 0;
};
struct Quit {};

using Command = std::variant<Wait, Frames, Key, Tap, Click, Drag, Scroll, FixedDt, Await, PlaySeat,
                             Screenshot, Resize, Signal, Quit>;

struct Step {
  Command command;
  int line = 0;
};

// The steps of a script text; the error names the first line that does not parse.
platform::Result<std::vector<Step>> parse(std::string_view text);
platform::Result<std::vector<Step>> load(const std::filesystem::path& path);

// The SDL scancode for a key name of the script, or none.
std::optional<int> scancodeForName(std::string_view name);

// Plays a script one step at a time. Input steps become the window events a player's input makes,
// pushed on SDL's event queue for the next frame; waits and awaits read the host's match and
// SharePlay state.
class Player {
 public:
  enum class Status { running, quit, failed };

  explicit Player(std::vector<Step> steps);

  // Runs every step that can run at `now` (seconds on the monotonic clock), up to the first that
  // has to wait. `tree` is the window's laid-out view tree (for taps), `window` its size in points.
  // A timed-out step is reported on stderr and fails the script.
  Status advance(double now, VistrelUniversalSessionHost& host, const platform::ui::LayoutTree& tree,
                 platform::canvas::Size window);

  // The screenshots asked for since the last call, in order.
  std::vector<std::filesystem::path> takeScreenshotRequests();
  // The window size asked for since the last call, if any (the latest).
  std::optional<platform::canvas::Size> takeResizeRequest() { return std::exchange(resize_, std::nullopt); }

 private:
  enum class Outcome { done, later, quit, fail };
  struct Context;

  Outcome run(const Wait& c, const Context& context);
  Outcome run(const Frames& c, const Context& context);
  Outcome run(const Key& c, const Context& context);
  Outcome run(const Tap& c, const Context& context);
  Outcome run(const Click& c, const Context& context);
  Outcome run(const Drag& c, const Context& context);
  Outcome run(const Scroll& c, const Context& context);
  Outcome run(const FixedDt& c, const Context& context);
  Outcome run(const Await& c, const Context& context);
  Outcome run(const PlaySeat& c, const Context& context);
  Outcome run(const Screenshot& c, const Context& context);
  Outcome run(const Resize& c, const Context& context);
  Outcome run(const Signal& c, const Context& context);
  Outcome run(const Quit& c, const Context& context);

  std::vector<Step> steps_;
  std::size_t index_ = 0;
  bool stepStarted_ = false;
  double stepStart_ = 0;
  std::int64_t framesLeft_ = 0;
  bool dragPressed_ = false;
  std::optional<double> readySince_;
  std::int64_t pressesMade_ = 0;
  std::vector<std::filesystem::path> screenshots_;
  std::optional<platform::canvas::Size> resize_;
};

}  // namespace vistrel_script
