// gloamhold-factory: the command-line entry to the factory tools. It runs headless (the GPU through
// EGL, no window), prints each step, and exits non-zero with the error when a step fails.
//
//   gloamhold-factory <subcommand> [arguments...]     (gloamhold-factory --help lists them)

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "FactoryCommand.h"
#include "platform/foundation/ThrownError.h"

namespace {

void printHelp(std::FILE* out) {
  std::fprintf(out, "usage: gloamhold-factory <subcommand> [arguments...]\n\nsubcommands:\n");
  for (const auto& command : factory::factoryCommands()) {
    const std::string line = std::string(command.name) + " " + std::string(command.arguments);
    std::fprintf(out, "  %-46s %.*s\n", line.c_str(), static_cast<int>(command.summary.size()),
                 command.summary.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printHelp(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    printHelp(stdout);
    return 0;
  }
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (const auto& command : factory::factoryCommands()) {
    if (command.name == name) {
      // One place for what a command throws: a thrown error names its domain and code.
      try {
        return command.run(arguments);
      } catch (const platform::ThrownError& error) {
        return factory::fail(command.name, "(" + error.error().domain + " " +
                                               std::to_string(error.error().code) + ") " + error.what());
      } catch (const std::exception& error) {
        return factory::fail(command.name, error.what());
      }
    }
  }
  std::fprintf(stderr, "gloamhold-factory: unknown subcommand \"%s\"\n\n", name.c_str());
  printHelp(stderr);
  return 2;
}
