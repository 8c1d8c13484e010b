/*
 * Converts SimJsonValue trees to compact JSON text and back, and turns single tree values into C++
 * scalars. On the way out, writeSimJson lets Writer walk the tree recursively and append to one
 * string. On the way in, parseSimJson passes the parser's events to TreeBuilder, which assembles
 * the tree that the decoders then read. Numbers travel as text in both directions, so digits are
 * converted only once the target type is known. A coding path such as "cargo[0]" is carried
 * through encoding and decoding so that each failure there can say where it happened.
 */
#include "simcore/SimJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace {

std::string describeKind(const SimJsonValue& value) {
  switch (value.kind()) {
    case SimJsonValue::Kind::null:
      return "null";
    case SimJsonValue::Kind::boolean:
      return "a Boolean";
    case SimJsonValue::Kind::number:
      return "a number";
    case SimJsonValue::Kind::string:
      return "a string";
    case SimJsonValue::Kind::array:
      return "an array";
    case SimJsonValue::Kind::object:
      return "an object";
  }
  return "a value";
}

// std::to_chars without a precision gives the fewest digits that read back to the same value of
// that type. Keeping float as float matters: 0.1f becomes "0.1", while widening it to double first
// would give "0.10000000149011612".
template <class Number>
std::string formatShortest(Number value) {
  if (value == 0 && std::signbit(value)) {
    // "-0" would read back as the integer 0 and lose the sign.
    return "-0.0";
  }
  // The longest shortest-form double takes 24 characters, as in "-2.2250738585072014e-308", so the
  // buffer cannot run out and result.ec needs no check.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

template <class Integer>
std::string formatInteger(Integer value) {
  // A 64-bit integer needs at most 20 characters, sign included, so this conversion cannot run out
  // of room either.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Length of the valid UTF-8 sequence at text[i], or 0 when it is malformed.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // comparisons below.
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds apply to the second byte alone. Four lead bytes narrow them, and later bytes get
  // the plain continuation test.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
  // character. They end at the return of 0, as does a continuation byte without a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0, a second byte below 0xA0 would spell a code point that fits in two bytes, which
    // UTF-8 forbids.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After 0xF0, a second byte below 0x90 would be an overlong form of a code point under
    // U+10000. After 0xF4, one above 0x8F would pass U+10FFFF, the last code point.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads of at(i + 1) and beyond, which would otherwise run past the end of
  // a truncated sequence. The caller keeps i below text.size(), so the subtraction cannot wrap.
  if (text.size() - i < length) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Appends one tree to out, depth first. All levels share one path string: a container extends it
// before visiting a child and cuts it back afterwards. When a write throws, out holds partial text
// and path stays extended, so a Writer is good for one call.
class Writer {
 public:
  std::string out;

  void write(const SimJsonValue& value, std::string& path) {
    switch (value.kind()) {
      case SimJsonValue::Kind::null:
        out += "null";
        return;
      case SimJsonValue::Kind::boolean:
        out += value.boolValue() ? "true" : "false";
        return;
      case SimJsonValue::Kind::number:
        writeNumber(value.text(), path);
        return;
      case SimJsonValue::Kind::string:
        writeString(value.text(), path);
        return;
      case SimJsonValue::Kind::array:
        writeArray(value, path);
        return;
      case SimJsonValue::Kind::object:
        writeObject(value, path);
        return;
    }
  }

 private:
  void writeNumber(const std::string& text, const std::string& path) {
    // The formatter writes "nan", "inf" and "-inf" for non-finite values; JSON has no such numbers.
    const std::size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
    // Looks only at the first character after an optional minus, which is enough to tell "-inf"
    // from "-1.5" and also rejects empty text. The rest is appended as it stands, so numberText
    // callers must supply well-formed JSON.
    if (text.size() <= first || text[first] < '0' || text[first] > '9') {
      throw SimJsonError(SimJsonErrorKind::invalidValue, path,
                         "Unable to encode the non-finite number " + text + " in JSON.");
    }
    out += text;
  }

  // Serves both string values and object keys. For a key, writeObject has already added that key
  // to the path, so the error names the member itself.
  void writeString(std::string_view text, const std::string& path) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // The loop has no increment of its own: i advances by whole sequences at the bottom, so it
    // always rests on a lead byte or an ASCII character.
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) {
        throw SimJsonError(SimJsonErrorKind::invalidValue, path,
                           "Unable to encode text that is not valid UTF-8 in JSON.");
      }
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (length > 1) {
        // Multi-byte characters are copied unescaped, since JSON text may hold them directly.
        out.append(text.substr(i, length));
      } else if (c == '"') {
        out += "\\\"";
      } else if (c == '\\') {
        out += "\\\\";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\b') {
        out += "\\b";
      } else if (c == '\f') {
        out += "\\f";
      } else if (c < 0x20) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
      i += length;
    }
    out += '"';
  }

  void writeArray(const SimJsonValue& value, std::string& path) {
    out += '[';
    const std::size_t pathLength = path.size();
    for (std::size_t i = 0; i < value.items().size(); ++i) {
      if (i > 0) out += ',';
      // For the path "cargo" and index 0 this gives "cargo[0]", and the resize below returns it to
      // "cargo". Without that, the next element would be reported as "cargo[0][1]".
      path = simJsonElementPath(path, i);
      write(value.items()[i], path);
      path.resize(pathLength);
    }
    out += ']';
  }

  void writeObject(const SimJsonValue& value, std::string& path) {
    // Sorting pointers leaves the const tree untouched and copies no subtrees. The stable sort
    // keeps repeated keys in insertion order, so the last one still wins when the output is parsed
    // and searched with find.
    std::vector<const SimJsonValue::Member*> sorted;
    sorted.reserve(value.members().size());
    for (const auto& member : value.members()) sorted.push_back(&member);
    // Byte order: compare the keys as unsigned bytes, a shorter prefix first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
      const std::size_t common = std::min(a->key.size(), b->key.size());
      // For "a" and "ab" only one byte is compared and found equal, so the lengths 1 and 2 decide
      // and "a" goes first.
      const int order = std::memcmp(a->key.data(), b->key.data(), common);
      return order != 0 ? order < 0 : a->key.size() < b->key.size();
    });
    out += '{';
    const std::size_t pathLength = path.size();
    bool first = true;
    for (const auto* member : sorted) {
      if (!first) out += ',';
      first = false;
      path = simJsonMemberPath(path, member->key);
      writeString(member->key, path);
      out += ':';
      write(member->value, path);
      path.resize(pathLength);
    }
    out += '}';
  }
};

// Builds SimJsonValue trees from the parser's events, keeping each number's text.
class TreeBuilder {
 public:
  using Json = nlohmann::json;

  // The names and signatures of these handlers are set by the SAX interface of nlohmann::json,
  // which calls them by name. Returning false from one stops the parse.
  bool null() { return add(SimJsonValue()); }
  bool boolean(bool value) { return add(SimJsonValue::boolean(value)); }
  bool number_integer(Json::number_integer_t value) { return add(SimJsonValue::number(std::int64_t{value})); }
  bool number_unsigned(Json::number_unsigned_t value) {
    return add(SimJsonValue::number(std::uint64_t{value}));
  }
  // Ignores the double the parser has already computed and keeps the source digits. Integers too
  // large for 64 bits also arrive here, so 18446744073709551616 stays intact in the tree and is
  // refused only when an integer field decodes it.
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    return add(SimJsonValue::numberText(text));
  }
  bool string(Json::string_t& value) { return add(SimJsonValue::string(std::move(value))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(true); }
  // The parser reports a key only inside an open object, so the stack is not empty here. The key
  // waits in the frame until its value is complete, which may be after a whole nested container.
  bool key(Json::string_t& key) {
    stack_.back().pendingKey = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  // The parser hands syntax errors to this handler instead of throwing them, so the message is
  // stored for parseSimJson to report.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  SimJsonValue takeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // A container that is still open. Only one of items and members is filled, depending on
  // isObject.
  struct Frame {
    bool isObject = false;
    std::string pendingKey;
    std::vector<SimJsonValue> items;
    std::vector<SimJsonValue::Member> members;
  };

  // Keeps the first message, which is the cause, if a later failure is reported as well.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Places a finished value: as the root when nothing is open, otherwise in the innermost
  // container. Moving pendingKey out is fine because a new key event precedes the next member's
  // value.
  bool add(SimJsonValue value) {
    if (stack_.empty()) {
      root_ = std::move(value);
    } else if (stack_.back().isObject) {
      stack_.back().members.push_back({std::move(stack_.back().pendingKey), std::move(value)});
    } else {
      stack_.back().items.push_back(std::move(value));
    }
    return true;
  }

  bool open(bool isObject) {
    // With 64 containers open, the 65th is refused. The limit also bounds the recursion of later
    // walks over the parsed tree, such as writing or destroying it.
    if (stack_.size() >= kSimJsonMaxDepth) return fail("the JSON nests too deeply");
    stack_.push_back(Frame{});
    stack_.back().isObject = isObject;
    return true;
  }

  bool close() {
    // The frame has to leave the stack before add runs, because add must see the parent at the
    // top. Closing the outermost container leaves the stack empty, so the result becomes the root.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return add(frame.isObject ? SimJsonValue::object(std::move(frame.members))
                              : SimJsonValue::array(std::move(frame.items)));
  }

  std::vector<Frame> stack_;
  SimJsonValue root_;
  std::string error_;
};

[[noreturn]] void throwOutOfRange(const std::string& path, const SimJsonValue& value, std::string_view type) {
  throw SimJsonError(SimJsonErrorKind::dataCorrupted, path,
                     "Parsed JSON number <" + value.text() + "> does not fit in " + std::string(type) + ".");
}

// The returned reference points into value, so it must not outlive it.
const std::string& requireNumberText(const SimJsonValue& value, const std::string& path) {
  requireSimJsonKind(value, SimJsonValue::Kind::number, "a number", path);
  return value.text();
}

// Converts the digits straight to the target type, so rounding happens once. A number such as 1e39
// is valid JSON and fits a double, but as a float it ends in throwOutOfRange.
template <class Floating>
Floating decodeFloating(const SimJsonValue& value, const std::string& path, std::string_view type) {
  const std::string& text = requireNumberText(value, path);
  Floating result{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec != std::errc() || end != text.data() + text.size()) throwOutOfRange(path, value, type);
  return result;
}

template <class Integer>
Integer decodeInteger(const SimJsonValue& value, const std::string& path, std::string_view type) {
  const std::string& text = requireNumberText(value, path);
  // Rejects by spelling, not by value: "1.0" and "1e3" fail too, although both are whole numbers.
  if (text.find_first_of(".eE") != std::string::npos) {
    throw SimJsonError(
        SimJsonErrorKind::dataCorrupted, path,
        "Parsed JSON number <" + text + "> is not a whole number for " + std::string(type) + ".");
  }
  Integer result{};
  // For an unsigned target from_chars does not accept a minus sign, so "-1" is reported as not
  // fitting.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (ec != std::errc() || end != text.data() + text.size()) throwOutOfRange(path, value, type);
  return result;
}

}  // namespace

std::string_view toText(SimJsonErrorKind kind) {
  switch (kind) {
    case SimJsonErrorKind::invalidValue:
      return "invalidValue";
    case SimJsonErrorKind::dataCorrupted:
      return "dataCorrupted";
    case SimJsonErrorKind::keyNotFound:
      return "keyNotFound";
    case SimJsonErrorKind::valueNotFound:
      return "valueNotFound";
    case SimJsonErrorKind::typeMismatch:
      return "typeMismatch";
  }
  // Reached only when kind holds a value outside the enumeration.
  return "unknown";
}

// Builds messages such as "keyNotFound at cargo[0]: ...", dropping the " at " part for an empty
// path. The base class is initialized before the members, so codingPath is still intact when the
// message reads it and is moved only afterwards.
SimJsonError::SimJsonError(SimJsonErrorKind kind, std::string codingPath, const std::string& description)
    : std::runtime_error(std::string(toText(kind)) + (codingPath.empty() ? "" : " at " + codingPath) + ": " +
                         description),
      kind_(kind),
      codingPath_(std::move(codingPath)) {}

SimJsonValue SimJsonValue::boolean(bool value) {
  SimJsonValue v;
  v.kind_ = Kind::boolean;
  v.bool_ = value;
  return v;
}

SimJsonValue SimJsonValue::number(double value) { return numberText(formatShortest(value)); }
SimJsonValue SimJsonValue::number(float value) { return numberText(formatShortest(value)); }
SimJsonValue SimJsonValue::number(std::int64_t value) { return numberText(formatInteger(value)); }
SimJsonValue SimJsonValue::number(std::uint64_t value) { return numberText(formatInteger(value)); }

SimJsonValue SimJsonValue::numberText(std::string text) {
  SimJsonValue v;
  v.kind_ = Kind::number;
  v.text_ = std::move(text);
  return v;
}

// Shares text_ with numbers, and only kind_ tells them apart. Invalid UTF-8 is accepted here and
// first noticed by the writer.
SimJsonValue SimJsonValue::string(std::string value) {
  SimJsonValue v;
  v.kind_ = Kind::string;
  v.text_ = std::move(value);
  return v;
}

SimJsonValue SimJsonValue::array(std::vector<SimJsonValue> items) {
  SimJsonValue v;
  v.kind_ = Kind::array;
  v.items_ = std::move(items);
  return v;
}

SimJsonValue SimJsonValue::object(std::vector<Member> members) {
  SimJsonValue v;
  v.kind_ = Kind::object;
  v.members_ = std::move(members);
  return v;
}

// Searches from the back so that the last of several equal keys is found first. The cost grows
// with the member count, and the pointer is valid only while this object lives unchanged.
const SimJsonValue* SimJsonValue::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

std::string writeSimJson(const SimJsonValue& value) {
  Writer writer;
  std::string path;
  writer.write(value, path);
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // text would be copied.
  return std::move(writer.out);
}

SimJsonValue parseSimJson(std::string_view bytes) {
  TreeBuilder builder;
  bool ok = false;
  try {
    // The last two arguments make the parser reject anything but whitespace after the value and
    // treat comments as errors.
    ok = nlohmann::json::sax_parse(bytes, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const nlohmann::json::exception& error) {
    throw SimJsonError(SimJsonErrorKind::dataCorrupted, "",
                       std::string("The given data was not valid JSON: ") + error.what());
  }
  // Covers syntax errors as well as input the builder itself refused, such as nesting that is too
  // deep.
  if (!ok) {
    throw SimJsonError(SimJsonErrorKind::dataCorrupted, "",
                       "The given data was not valid JSON: " + builder.error());
  }
  return builder.takeRoot();
}

std::string simJsonElementPath(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// The empty top-level path gets no leading dot: "" and "cargo" give "cargo", while "cargo[0]" and
// "velocity" give "cargo[0].velocity".
std::string simJsonMemberPath(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

void requireSimJsonKind(const SimJsonValue& value, SimJsonValue::Kind kind, std::string_view expected,
                        const std::string& path) {
  if (value.kind() == kind) return;
  const SimJsonErrorKind error = value.kind() == SimJsonValue::Kind::null ? SimJsonErrorKind::valueNotFound
                                                                          : SimJsonErrorKind::typeMismatch;
  throw SimJsonError(error, path,
                     "Expected " + std::string(expected) + " but found " + describeKind(value) + ".");
}

bool SimJsonCoding<bool>::decode(const SimJsonValue& value, const std::string& path) {
  requireSimJsonKind(value, SimJsonValue::Kind::boolean, "a Boolean", path);
  return value.boolValue();
}

double SimJsonCoding<double>::decode(const SimJsonValue& value, const std::string& path) {
  return decodeFloating<double>(value, path, "a 64-bit float");
}

float SimJsonCoding<float>::decode(const SimJsonValue& value, const std::string& path) {
  return decodeFloating<float>(value, path, "a 32-bit float");
}

std::int64_t SimJsonCoding<std::int64_t>::decode(const SimJsonValue& value, const std::string& path) {
  return decodeInteger<std::int64_t>(value, path, "a 64-bit signed integer");
}

std::uint64_t SimJsonCoding<std::uint64_t>::decode(const SimJsonValue& value, const std::string& path) {
  return decodeInteger<std::uint64_t>(value, path, "a 64-bit unsigned integer");
}

std::string SimJsonCoding<std::string>::decode(const SimJsonValue& value, const std::string& path) {
  requireSimJsonKind(value, SimJsonValue::Kind::string, "a string", path);
  return value.text();
}

// Holds a reference to value, which must therefore outlive the reader. The check uses path_
// because the path parameter has already been moved from.
SimJsonObjectReader::SimJsonObjectReader(const SimJsonValue& value, std::string path)
    : object_(value), path_(std::move(path)) {
  requireSimJsonKind(value, SimJsonValue::Kind::object, "an object", path_);
}

// Only a missing key fails here. A key holding null is returned, and the scalar decoders then
// report it as valueNotFound.
const SimJsonValue& SimJsonObjectReader::require(std::string_view key) const {
  const SimJsonValue* value = object_.find(key);
  if (value == nullptr) {
    throw SimJsonError(SimJsonErrorKind::keyNotFound, simJsonMemberPath(path_, key),
                       "No value associated with key \"" + std::string(key) + "\".");
  }
  return *value;
}
