/*
 * Builds eight inputs in memory, compresses each with platform::lzfse::encode and writes the
 * results as NAME.lzfse into the folder from the command line. Repetitive text comes from prose
 * and bytes without such repeats from noise; both step a generator from a fixed starting value, so
 * the inputs are the same on every run.
 */
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SeedWriter.h"
#include "platform/compression/Lzfse.h"

// Usage: seeds_lzfse FOLDER. Writes one stream of each block kind our encoder makes, from small
// inputs that stay quick to mutate.
namespace {

std::vector<std::uint8_t> prose(std::size_t size) {
  static const char kText[] =
      "The party crossed the flooded corridor by torchlight, counting the stones twice. "
      "Beyond the iron door the dungeon opened into a hall of ancient maps and quiet dice. ";
  std::vector<std::uint8_t> out;
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245u + 12345u;
    // The modulus leaves out the terminating NUL. In the first round the upper half of state is
    // 54236, and 54236 % 165 is 116, so prose(5) is "ened ".
    const std::size_t from = (state >> 16) % (sizeof kText - 1);
    for (std::size_t i = from; i < sizeof kText - 1 && out.size() < size; ++i) out.push_back(kText[i]);
  }
  return out;
}

std::vector<std::uint8_t> noise(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t state = 777;
  // The top byte is taken because the low bits of such a generator repeat after very short cycles.
  for (auto& b : out) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto folder = fuzzseeds::folderFromArguments(argc, argv);
  if (!folder) return 2;
  std::vector<std::uint8_t> mixed = prose(6000);
  const auto tail = noise(3000);
  mixed.insert(mixed.end(), tail.begin(), tail.end());
  const std::pair<const char*, std::vector<std::uint8_t>> inputs[] = {
      {"empty", {}},
      {"tiny", prose(5)},
      {"lzvn-short", prose(200)},
      {"lzvn-long", prose(4000)},
      {"lzfse", prose(9000)},
      {"lzfse-runs", std::vector<std::uint8_t>(20000, 'z')},
      {"raw", noise(600)},
      {"lzfse-and-raw", mixed},
  };
  for (const auto& [name, input] : inputs) {
    if (!fuzzseeds::write(*folder / (std::string(name) + ".lzfse"), platform::lzfse::encode(input))) return 1;
  }
  return 0;
}
