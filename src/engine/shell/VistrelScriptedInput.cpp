#include "engine/shell/VistrelScriptedInput.h"

#include <SDL.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "platform/foundation/Files.h"

namespace vistrel_script {
namespace {

// Scripts are small; anything larger is not one.
constexpr std::uint64_t kMaxScriptBytes = 1 << 20;

platform::Error lineError(int line, const std::string& message) {
  return {"script", line, "line " + std::to_string(line) + ": " + message};
}

std::optional<double> number(const std::string& word) {
  double value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> scancodeForName(std::string_view name) {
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
    } else if ((verb == "await-shareplay" || verb == "await-winner" || verb == "await-solo") && numeric &&
               numbers.size() <= 1) {
      const Condition condition = verb == "await-winner" ? Condition::winner
                                  : verb == "await-solo" ? Condition::sharePlayEnded
                                                         : Condition::sharePlayActive;
      command = Await{condition, 0, numbers.empty() ? 60 : numbers[0]};
    } else if (verb == "play-seat" && numeric && (numbers.size() == 1 || numbers.size() == 2)) {
      command = PlaySeat{static_cast<std::int64_t>(numbers[0]), numbers.size() == 2 ? numbers[1] : 1.0};
    } else if (verb == "screenshot" && words.size() == 2) {
      command = Screenshot{words[1]};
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
  auto bytes = platform::readFile(path, kMaxScriptBytes);
  if (!bytes) return platform::Result<std::vector<Step>>::failure(bytes.error());
  const auto& b = bytes.value();
  return parse(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace vistrel_script
