#include <array>
#include <cstdio>
#include <string>

#include "FactoryCommand.h"

namespace factory {

namespace {

// One row per subcommand; a new subcommand adds its row and its run function.
constexpr std::array kCommands = {
    FactoryCommand{"hero-showcase", "PNG",
                   "render the six hero kits on the studio floor into a 1600x900 PNG proof", runHeroShowcase},
    FactoryCommand{"steam-export", "DIR [--title TEXT] [--app-id N]",
                   "write the portable Steam bundle of one title (the game's own by default) into DIR",
                   runSteamExport},
    FactoryCommand{"steam-deck", "DIR [--sim-core-tests PROGRAM] [--shader-compiler PROGRAM]",
                   "package the four titles for Steam and Steam Deck into DIR, with a build driver that "
                   "runs PROGRAM (the simulation core's tests, test_simcore beside the factory by "
                   "default) and the shader compiler (slangc by default)",
                   runSteamDeck},
    FactoryCommand{
        "submission-pack", "DIR",
        "stage the store listing, eight screenshots and the 1080p60 trailer into DIR, and judge them",
        runSubmissionPack},
};

}  // namespace

// The span points into a constant with static lifetime, so callers may keep it. Row order matters
// beyond the usage text: runHeroShowcase() takes its own row by index 0.
std::span<const FactoryCommand> factoryCommands() { return kCommands; }

int fail(std::string_view command, std::string_view message) {
  // A string_view need not end in a zero byte, so the length is passed as the precision, which
  // printf requires to be an int.
  std::fprintf(stderr, "gloamhold-factory: %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
  return 1;
}

int usage(const FactoryCommand& command) {
  std::fprintf(stderr, "usage: gloamhold-factory %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(command.arguments.size()), command.arguments.data());
  return 2;
}

}  // namespace factory
