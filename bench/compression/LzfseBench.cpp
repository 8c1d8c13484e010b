/*
 * Measures LZFSE encode and decode speed and compression ratio on two generated inputs, word-like
 * text and float vertex data. Both generators are deterministic, so runs on the same build see the
 * same bytes. Each input is built once, on the first benchmark that asks for it, and is then
 * shared by its encode and decode cases. The encode cases time compression alone, while the decode
 * cases compress once before the timed loop and then time decompression.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/compression/Lzfse.h"

namespace {

// Advances a 64-bit xorshift generator in place and returns the new state. The state must start
// non-zero, because zero maps to itself and every later draw would be zero.
std::uint64_t nextRandom(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// About 10 MB of prose: words drawn with a Zipf-like skew from a vocabulary of a few hundred,
// sentences of varied length, commas, paragraphs. It compresses about as well as real English.
std::vector<std::uint8_t> englishLikeText(std::size_t size) {
  // Position sets frequency: entry i gets weight 1/(i+1), so reordering the list changes the
  // generated text and its ratio. Entries must begin with a lower-case letter for the
  // capitalisation below to work.
  static const char* const kStems[] = {
      "the",      "of",    "and",     "to",      "a",        "in",      "that",    "it",       "was",
      "he",       "for",   "on",      "are",     "with",     "as",      "his",     "they",     "be",
      "at",       "one",   "have",    "this",    "from",     "or",      "had",     "by",       "word",
      "but",      "what",  "some",    "we",      "can",      "out",     "other",   "were",     "all",
      "there",    "when",  "up",      "use",     "your",     "how",     "said",    "an",       "each",
      "she",      "which", "do",      "their",   "time",     "if",      "will",    "way",      "about",
      "many",     "then",  "them",    "write",   "would",    "like",    "so",      "these",    "her",
      "long",     "make",  "thing",   "see",     "him",      "two",     "has",     "look",     "more",
      "day",      "could", "go",      "come",    "did",      "number",  "sound",   "no",       "most",
      "people",   "my",    "over",    "know",    "water",    "than",    "call",    "first",    "who",
      "may",      "down",  "side",    "been",    "now",      "find",    "any",     "new",      "work",
      "part",     "take",  "get",     "place",   "made",     "live",    "where",   "after",    "back",
      "little",   "only",  "round",   "man",     "year",     "came",    "show",    "every",    "good",
      "me",       "give",  "our",     "under",   "name",     "very",    "through", "just",     "form",
      "sentence", "great", "think",   "say",     "help",     "low",     "line",    "differ",   "turn",
      "cause",    "much",  "mean",    "before",  "move",     "right",   "boy",     "old",      "too",
      "same",     "tell",  "does",    "set",     "three",    "want",    "air",     "well",     "also",
      "play",     "small", "end",     "put",     "home",     "read",    "hand",    "port",     "large",
      "spell",    "add",   "even",    "land",    "here",     "must",    "big",     "high",     "such",
      "follow",   "act",   "why",     "ask",     "men",      "change",  "went",    "light",    "kind",
      "off",      "need",  "house",   "picture", "try",      "us",      "again",   "animal",   "point",
      "mother",   "world", "near",    "build",   "self",     "earth",   "father",  "head",     "stand",
      "own",      "page",  "should",  "country", "found",    "answer",  "school",  "grow",     "study",
      "still",    "learn", "plant",   "cover",   "food",     "sun",     "four",    "between",  "state",
      "keep",     "eye",   "never",   "last",    "let",      "thought", "city",    "tree",     "cross",
      "farm",     "hard",  "start",   "might",   "story",    "saw",     "far",     "sea",      "draw",
      "left",     "late",  "run",     "while",   "press",    "close",   "night",   "real",     "life",
      "few",      "north", "dungeon", "lantern", "corridor", "torch",   "goblin",  "treasure", "stair"};
  constexpr std::size_t kCount = sizeof(kStems) / sizeof(kStems[0]);
  std::vector<double> cumulative(kCount);
  double total = 0;
  // Stores the running sum, 1, 1.5, 1.83 and so on. It rises strictly, which the binary search
  // below depends on, and total ends equal to the last entry.
  for (std::size_t i = 0; i < kCount; ++i) cumulative[i] = total += 1.0 / static_cast<double>(i + 1);

  std::uint64_t state = 0x1234567887654321ull;
  std::string text;
  // The last pass can overshoot size by one separator and one suffixed word, far less than 64
  // bytes, so the string never reallocates while it grows.
  text.reserve(size + 64);
  std::size_t wordsLeft = 0;
  while (text.size() < size) {
    if (wordsLeft == 0) {
      // Closes the previous sentence, with a paragraph break about one time in six. The very first
      // sentence has nothing to close.
      if (!text.empty()) text += nextRandom(state) % 6 == 0 ? ".\n\n" : ". ";
      // Gives 4 to 21 words per sentence.
      wordsLeft = 4 + nextRandom(state) % 18;
    }
    // Scales a draw from [0, 1) to the total weight; the search then takes the first running sum
    // not below it. A pick of 1.2 passes 1 and stops at 1.5, index 1, which is "of".
    const double pick = static_cast<double>(nextRandom(state) % 1000000) / 1000000.0 * total;
    const std::size_t index = static_cast<std::size_t>(
        std::lower_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin());
    std::string word = kStems[std::min(index, kCount - 1)];
    // Recognises both endings written above: a newline after a paragraph break, or a full stop one
    // place before the trailing space. Inside a sentence the text ends in a letter, so neither
    // matches.
    const bool sentenceStart =
        text.empty() || text.back() == '\n' || (text.size() > 1 && text[text.size() - 2] == '.');
    if (sentenceStart) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    // Three of the sixteen values add an ending, so about 19% of the words vary from the plain
    // stems and repeats are less exact.
    const std::uint64_t suffix = nextRandom(state) % 16;
    if (suffix == 0) word += "s";
    if (suffix == 1) word += "ed";
    if (suffix == 2) word += "ing";
    // Separators go in front of a word, not after it, so a sentence's last word is followed
    // directly by its full stop. A comma replaces the plain space about one time in nine.
    if (!sentenceStart && text.back() != ' ') text += nextRandom(state) % 9 == 0 ? ", " : " ";
    text += word;
    --wordsLeft;
  }
  // Cuts the overshoot, possibly in mid-word, so the input has exactly the requested length.
  text.resize(size);
  return {text.begin(), text.end()};
}

// About 12 MB of interleaved vertices (position, normal, uv as float32) of a finely tessellated
// torus, the layout of the game's mesh buffers.
std::vector<std::uint8_t> meshLikeFloats(std::size_t size) {
  constexpr int kRing = 768;
  // Rounds down to whole 32-byte records, so the result can be shorter than size. The 12,000,000
  // bytes used here give exactly 375,000 vertices.
  const std::size_t vertices = size / 32;
  std::vector<std::uint8_t> out(vertices * 32);
  for (std::size_t i = 0; i < vertices; ++i) {
    // The column i % 768 sets u and the row i / 768 sets v, both in integer arithmetic before the
    // conversion to float. Vertex 769 is column 1 of row 1, so u and v are both 1/768 of a turn.
    const float u = static_cast<float>(i % kRing) / kRing * 6.2831853f;
    const float v = static_cast<float>(i / kRing % kRing) / kRing * 6.2831853f;
    // Distance from the torus axis, between 0.65 and 1.35. The normal in the record leaves this
    // radius out and so has unit length.
    const float r = 1.0f + 0.35f * std::cos(v);
    const float record[8] = {r * std::cos(u),
                             0.35f * std::sin(v),
                             r * std::sin(u),
                             std::cos(v) * std::cos(u),
                             std::sin(v),
                             std::cos(v) * std::sin(u),
                             static_cast<float>(i % kRing) / kRing,
                             static_cast<float>(i / kRing % kRing) / kRing};
    std::memcpy(out.data() + i * 32, record, sizeof record);
  }
  return out;
}

// The function-local static is filled on the first call, which happens while the argument is
// evaluated, before the timed loop starts.
const std::vector<std::uint8_t>& text() {
  static const std::vector<std::uint8_t> data = englishLikeText(10'000'000);
  return data;
}
const std::vector<std::uint8_t>& mesh() {
  static const std::vector<std::uint8_t> data = meshLikeFloats(12'000'000);
  return data;
}

void encodeBench(benchmark::State& state, const std::vector<std::uint8_t>& input) {
  std::size_t compressed = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
    // Every pass encodes the same input, so the size kept from the last one serves for the
    // counters after the loop.
    compressed = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  // Counts uncompressed bytes, as the decode side does, so the two throughputs can be compared
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(compressed);
  state.counters["compressed"] = static_cast<double>(compressed);
}

void decodeBench(benchmark::State& state, const std::vector<std::uint8_t>& input) {
  const std::vector<std::uint8_t> stream = platform::lzfse::encode(input);
  for (auto _ : state) {
    auto decoded = platform::lzfse::decode(stream, input.size());
    // A successful status with the wrong length also counts as failure. SkipWithError does not
    // leave the loop by itself, hence the break.
    if (!decoded.ok() || decoded.value().size() != input.size()) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(decoded.value().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(stream.size());
}

void BM_LzfseEncodeText(benchmark::State& state) { encodeBench(state, text()); }
void BM_LzfseEncodeMesh(benchmark::State& state) { encodeBench(state, mesh()); }
void BM_LzfseDecodeText(benchmark::State& state) { decodeBench(state, text()); }
void BM_LzfseDecodeMesh(benchmark::State& state) { decodeBench(state, mesh()); }

BENCHMARK(BM_LzfseEncodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzfseEncodeMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzfseDecodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzfseDecodeMesh)->Unit(benchmark::kMillisecond);

}  // namespace
