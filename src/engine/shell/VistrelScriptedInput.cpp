#include "engine/shell/VistrelScriptedInput.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sstream>

#include "engine/host/VistrelUniversalSessionHost.h"
#include "engine/shareplay/VistrelSharePlayCoordinator.h"
#include "platform/foundation/Files.h"
#include "platform/ui/Layout.h"

namespace vistrel_script {
namespace {

// Scripts are small; anything larger is not one.
constexpr std::uint64_t kMaxScriptBytes = 1 << 20;
// A tap waits this long for its tagged view to appear: a guard against a view that never comes,
// long enough for a software-rendered window on a busy machine.
constexpr double kTapWaitSec = 120.0;

// The line number goes in twice, as the error's code and in its text.
platform::Error lineError(int line, const std::string& message) {
  return {"script", line, "line " + std::to_string(line) + ": " + message};
}

// Accepts a word only if all of it is one finite number. "1.5" passes; "1.5s" fails because
// parsing stops before the end, and "inf" parses but fails the finite check. A leading plus sign
// is refused too, as std::from_chars does not take one.
std::optional<double> number(const std::string& word) {
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

SDL_Event keyEvent(Uint32 type, int scancode, const platform::ui::Modifiers& m) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  // The key symbol is looked up from the scancode in the current keyboard layout, so the two
  // fields agree as they would for a real key press.
  e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
  e.key.keysym.mod = static_cast<Uint16>((m.option ? KMOD_LALT : 0) | (m.control ? KMOD_LCTRL : 0) |
                                         (m.shift ? KMOD_LSHIFT : 0) | (m.command ? KMOD_LGUI : 0));
  return e;
}

// SDL copies an event when it is pushed, so these locals may go out of scope before the queue is
// read.
void pushKeyPress(int scancode, const platform::ui::Modifiers& modifiers) {
  SDL_Event down = keyEvent(SDL_KEYDOWN, scancode, modifiers), up = keyEvent(SDL_KEYUP, scancode, modifiers);
  SDL_PushEvent(&down);
  SDL_PushEvent(&up);
}

SDL_Event pointerEvent(Uint32 type, double x, double y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    // SDL takes whole window points here, so fractions are rounded: 10.6 becomes 11.
    e.motion.x = static_cast<Sint32>(std::lround(x));
    e.motion.y = static_cast<Sint32>(std::lround(y));
    // Marks the left button as held, which is how a receiver tells a drag's moves from plain
    // hovering.
    e.motion.state = SDL_BUTTON_LMASK;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(std::lround(x));
    e.button.y = static_cast<Sint32>(std::lround(y));
  }
  return e;
}

void pushPointer(Uint32 type, double x, double y) {
  SDL_Event e = pointerEvent(type, x, y);
  SDL_PushEvent(&e);
}

void pushClick(double x, double y) {
  // The pointer is moved to the spot first, so that code following the motion events knows the
  // position before the press arrives.
  pushPointer(SDL_MOUSEMOTION, x, y);
  pushPointer(SDL_MOUSEBUTTONDOWN, x, y);
  pushPointer(SDL_MOUSEBUTTONUP, x, y);
}

// A human seat whose turn it is, with the primary action possible and no winner yet.
bool seatReady(const VistrelPlayableGameWorld& world, std::int64_t seat) {
  const auto badges = world.playerBadges();
  // The range checks on the seat stand before the indexing and guard it: a script may name a seat
  // the match does not have, which then simply counts as not ready.
  return !world.winnerHeadlineName() && world.activePlayerIndex() == seat && seat >= 0 &&
         seat < static_cast<std::int64_t>(badges.size()) && badges[static_cast<std::size_t>(seat)].isHuman &&
         world.canExecutePrimaryAction();
}

}  // namespace

std::optional<int> scancodeForName(std::string_view name) {
  // SDL numbers the letters in a row, so "c" is SDL_SCANCODE_A + 2. The digits 1 to 9 work the
  // same way, but 0 comes after 9 in SDL's order and needs its own case. Capital letters are not
  // recognised.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return SDL_SCANCODE_A + (name[0] - 'a');
  if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') return SDL_SCANCODE_1 + (name[0] - '1');
  if (name == "0") return SDL_SCANCODE_0;
  if (name == "space") return SDL_SCANCODE_SPACE;
  if (name == "return") return SDL_SCANCODE_RETURN;
  if (name == "escape") return SDL_SCANCODE_ESCAPE;
  if (name == "f11") return SDL_SCANCODE_F11;
  return std::nullopt;
}

platform::Result<std::vector<Step>> parse(std::string_view text) {
  using R = platform::Result<std::vector<Step>>;
  std::vector<Step> steps;
  std::istringstream lines{std::string(text)};
  std::string raw;
  int lineNumber = 0;
  while (std::getline(lines, raw)) {
    ++lineNumber;
    std::istringstream in(raw);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string& verb = words[0];
    std::vector<double> numbers;
    bool numeric = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto n = number(words[i]);
      numeric = numeric && n.has_value();
      numbers.push_back(n.value_or(0));
    }
    const auto need = [&](std::size_t count) { return numeric && numbers.size() == count; };
    const auto bad = [&](const std::string& why) {
      return R::failure(lineError(lineNumber, why + ": " + raw));
    };
    Command command;
    if (verb == "wait" && need(1) && numbers[0] >= 0) {
      command = Wait{numbers[0]};
    } else if (verb == "frames" && need(1) && numbers[0] >= 0) {
      command = Frames{static_cast<std::int64_t>(numbers[0])};
    } else if (verb == "key" && words.size() >= 2) {
      if (!scancodeForName(words[1])) return bad("unknown key");
      Key key{words[1], {}};
      for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "alt") {
          key.modifiers.option = true;
        } else if (words[i] == "ctrl") {
          key.modifiers.control = true;
        } else if (words[i] == "shift") {
          key.modifiers.shift = true;
        } else if (words[i] == "cmd") {
          key.modifiers.command = true;
        } else {
          return bad("unknown modifier");
        }
      }
      command = key;
    } else if (verb == "tap" && words.size() == 2) {
      command = Tap{words[1]};
    } else if (verb == "click" && need(2)) {
      command = Click{numbers[0], numbers[1]};
    } else if (verb == "drag" && need(5) && numbers[4] >= 0) {
      command = Drag{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
    } else if (verb == "scroll" && need(1)) {
      command = Scroll{numbers[0]};
    } else if (verb == "fixed-dt" && need(1) && numbers[0] > 0 && numbers[0] <= 1) {
      command = FixedDt{static_cast<float>(numbers[0])};
    } else if (verb == "await-turn" && numeric && (numbers.size() == 1 || numbers.size() == 2)) {
      command = Await{Condition::seatTurn, static_cast<std::int64_t>(numbers[0]),
                      numbers.size() == 2 ? numbers[1] : 60};
    } else if ((verb == "await-shareplay" || verb == "await-winner" || verb == "await-solo" ||
                verb == "await-live-qa") &&
               numeric && numbers.size() <= 1) {
      const Condition condition = verb == "await-winner"    ? Condition::winner
                                  : verb == "await-solo"    ? Condition::sharePlayEnded
                                  : verb == "await-live-qa" ? Condition::liveDeviceQADone
                                                            : Condition::sharePlayActive;
      command = Await{condition, 0, numbers.empty() ? 60 : numbers[0]};
    } else if (verb == "play-seat" && numeric && numbers.size() >= 1 && numbers.size() <= 3 &&
               (numbers.size() < 3 || numbers[2] >= 1)) {
      command =
          PlaySeat{static_cast<std::int64_t>(numbers[0]), numbers.size() >= 2 ? numbers[1] : 1.0,
                   numbers.size() == 3 ? std::optional<std::int64_t>(static_cast<std::int64_t>(numbers[2]))
                                       : std::nullopt};
    } else if (verb == "screenshot" && words.size() == 2) {
      command = Screenshot{words[1]};
    } else if (verb == "resize" && need(2) && numbers[0] >= 1 && numbers[1] >= 1 && numbers[0] <= 16384 &&
               numbers[1] <= 16384) {
      command = Resize{static_cast<int>(numbers[0]), static_cast<int>(numbers[1])};
    } else if (verb == "signal" && words.size() == 2 && (words[1] == "int" || words[1] == "term")) {
      command = Signal{words[1] == "int" ? SIGINT : SIGTERM};
    } else if (verb == "quit" && words.size() == 1) {
      command = Quit{};
    } else {
      return bad("not a command");
    }
    steps.push_back({std::move(command), lineNumber});
  }
  return R::success(std::move(steps));
}

platform::Result<std::vector<Step>> load(const std::filesystem::path& path) {
  auto bytes = GLOAM_TRY(platform::readFile(path, kMaxScriptBytes));
  const auto& b = bytes;
  // The view points into the bytes read above. parse() copies what it keeps into the steps, so the
  // buffer need not outlive the call.
  return parse(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Bundles the arguments of one advance() call for the overloads. It holds references, so it must
// not be kept beyond that call.
struct Player::Context {
  double now;
  VistrelUniversalSessionHost& host;
  const platform::ui::LayoutTree& tree;
  platform::canvas::Size window;
};

Player::Player(std::vector<Step> steps) : steps_(std::move(steps)) {}

Player::Status Player::advance(double now, VistrelUniversalSessionHost& host,
                               const platform::ui::LayoutTree& tree, platform::canvas::Size window) {
  const Context context{now, host, tree, window};
  while (index_ < steps_.size()) {
    const Step& step = steps_[index_];
    // Runs once per step, on its first try. Later tries keep the same start time, so waits and
    // timeouts measure from when the step was reached, not from the last frame.
    if (!stepStarted_) {
      stepStarted_ = true;
      stepStart_ = now;
      framesLeft_ = 0;
      dragPressed_ = false;
    }
    const Outcome result = std::visit([&](const auto& c) { return run(c, context); }, step.command);
    if (result == Outcome::fail) {
      std::fprintf(stderr, "GLOAMHOLD_SCRIPT: line %d timed out\n", step.line);
      return Status::failed;
    }
    if (result == Outcome::quit) return Status::quit;
    // The index stays put, so the next call tries the same step again.
    if (result == Outcome::later) return Status::running;
    ++index_;
    stepStarted_ = false;
  }
  // Running out of steps is not an end: the status stays running, and the program goes on until a
  // quit step or something else stops it.
  return Status::running;
}

std::vector<std::filesystem::path> Player::takeScreenshotRequests() {
  // Leaves an empty list behind, so each request is handed out once.
  return std::exchange(screenshots_, {});
}

Player::Outcome Player::run(const Wait& c, const Context& context) {
  return context.now - stepStart_ >= c.seconds ? Outcome::done : Outcome::later;
}

Player::Outcome Player::run(const Frames& c, const Context&) {
  // Counts upwards from 0, one per call. With a count of 2 the first two calls wait and the third
  // is done, which lets two frames pass.
  return framesLeft_++ >= c.count ? Outcome::done : Outcome::later;
}

Player::Outcome Player::run(const Key& c, const Context&) {
  pushKeyPress(*scancodeForName(c.name), c.modifiers);
  return Outcome::done;
}

Player::Outcome Player::run(const Tap& c, const Context& context) {
  // The view may not be laid out yet, for instance while a sheet is opening, so a missing tag is
  // looked up again on later calls until the time is up. A frame at x 100 that is 40 wide is
  // clicked at x 120.
  if (const auto frame = context.tree.screenFrame(c.tag)) {
    pushClick(frame->x + frame->width / 2, frame->y + frame->height / 2);
    return Outcome::done;
  }
  return context.now - stepStart_ >= kTapWaitSec ? Outcome::fail : Outcome::later;
}

Player::Outcome Player::run(const Click& c, const Context&) {
  pushClick(c.x, c.y);
  return Outcome::done;
}

Player::Outcome Player::run(const Drag& c, const Context& context) {
  if (!dragPressed_) {
    dragPressed_ = true;
    pushPointer(SDL_MOUSEMOTION, c.x1, c.y1);
    pushPointer(SDL_MOUSEBUTTONDOWN, c.x1, c.y1);
    // Returning here puts the press and the release in different calls, even for a drag of 0
    // seconds.
    return Outcome::later;
  }
  // The share of the path covered so far, capped at 1; zero seconds skips the division. From x 100
  // to 300 over 2 seconds, 0.5 seconds in gives 0.25 and x 150.
  const double f = c.seconds <= 0 ? 1.0 : std::min((context.now - stepStart_) / c.seconds, 1.0);
  pushPointer(SDL_MOUSEMOTION, c.x1 + (c.x2 - c.x1) * f, c.y1 + (c.y2 - c.y1) * f);
  if (f < 1.0) return Outcome::later;
  // Comes after a move to the exact end point, since the share is 1 by now.
  pushPointer(SDL_MOUSEBUTTONUP, c.x2, c.y2);
  return Outcome::done;
}

Player::Outcome Player::run(const Scroll& c, const Context& context) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  // The whole-number field loses small turns, so the exact amount travels in preciseY: 0.4 lines
  // gives 0 here and 0.4 there.
  e.wheel.y = static_cast<Sint32>(std::lround(c.lines));
  e.wheel.preciseY = static_cast<float>(c.lines);
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  // The wheel event is placed at the middle of the window, whatever the pointer did before.
  e.wheel.mouseX = static_cast<Sint32>(context.window.width / 2);
  e.wheel.mouseY = static_cast<Sint32>(context.window.height / 2);
  SDL_PushEvent(&e);
  return Outcome::done;
}

Player::Outcome Player::run(const FixedDt& c, const Context& context) {
  context.host.useFixedFrameStep(c.seconds);
  return Outcome::done;
}

Player::Outcome Player::run(const Await& c, const Context& context) {
  const auto& world = *context.host.world();
  bool met = false;
  switch (c.condition) {
    case Condition::seatTurn:
      met = seatReady(world, c.seat);
      break;
    case Condition::sharePlayActive:
      met = context.host.sharePlay().isSharePlayActive();
      break;
    case Condition::sharePlayEnded:
      met = !context.host.sharePlay().isSharePlayActive();
      break;
    case Condition::winner:
      met = world.winnerHeadlineName().has_value();
      break;
    case Condition::liveDeviceQADone:
      met = context.host.didRunLiveDeviceQA();
      break;
  }
  if (met) return Outcome::done;
  return context.now - stepStart_ >= c.timeoutSec ? Outcome::fail : Outcome::later;
}

Player::Outcome Player::run(const PlaySeat& c, const Context& context) {
  if (!context.host.sharePlay().isSharePlayActive() || context.host.world()->winnerHeadlineName())
    return Outcome::done;
  // The last press was pushed on the previous frame, so this frame's events have handled it.
  if (c.presses && pressesMade_ >= *c.presses) {
    pressesMade_ = 0;
    return Outcome::done;
  }
  if (!seatReady(*context.host.world(), c.seat)) {
    readySince_.reset();
    return Outcome::later;
  }
  if (!readySince_) readySince_ = context.now;
  if (context.now - *readySince_ >= c.readySec) {
    readySince_.reset();
    ++pressesMade_;
    pushKeyPress(SDL_SCANCODE_SPACE, {});
  }
  return Outcome::later;
}

Player::Outcome Player::run(const Screenshot& c, const Context&) {
  screenshots_.push_back(c.path);
  return Outcome::done;
}

Player::Outcome Player::run(const Resize& c, const Context&) {
  resize_ = platform::canvas::Size{static_cast<double>(c.width), static_cast<double>(c.height)};
  return Outcome::done;
}

Player::Outcome Player::run(const Signal& c, const Context&) {
  std::raise(c.number);
  return Outcome::done;
}

Player::Outcome Player::run(const Quit&, const Context&) { return Outcome::quit; }

}  // namespace vistrel_script
