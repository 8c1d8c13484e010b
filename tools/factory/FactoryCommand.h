#pragma once

#include <span>
#include <string>
#include <string_view>

namespace factory {

// One subcommand of gloamhold-factory. `run` gets the arguments after the subcommand's name, prints
// its progress on standard output and its error on standard error, and returns the exit status:
// 0 done, 1 a step failed, 2 the arguments were wrong.
struct FactoryCommand {
  std::string_view name;
  std::string_view arguments;  // synopsis of the arguments, for the usage text
  std::string_view summary;
  int (*run)(std::span<const std::string> arguments);
};

// Every subcommand, in the order the usage text lists them.
std::span<const FactoryCommand> factoryCommands();

// Prints "gloamhold-factory: <command>: <message>" on standard error and returns 1.
int fail(std::string_view command, std::string_view message);
// Prints the command's usage on standard error and returns 2.
int usage(const FactoryCommand& command);

int runHeroShowcase(std::span<const std::string> arguments);
int runSteamExport(std::span<const std::string> arguments);
int runSteamDeck(std::span<const std::string> arguments);
int runSubmissionPack(std::span<const std::string> arguments);

}  // namespace factory
