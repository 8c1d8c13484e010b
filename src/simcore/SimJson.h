#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// JSON coding of the simulation records. Output is deterministic: compact, the keys of every
// object in ascending byte order, integers in decimal, floating-point numbers in the shortest
// form that reads back to the identical value. Decoding is strict: a required key that is
// missing or null, a value of the wrong type, and a number that does not fit its field all fail.

enum class SimJsonErrorKind {
  invalidValue,   // encoding: a value JSON cannot hold (a non-finite number, text that is not UTF-8)
  dataCorrupted,  // decoding: not JSON, a number out of range or not whole, an unknown enumeration text
  keyNotFound,    // decoding: a required key is absent
  valueNotFound,  // decoding: a required key holds null
  typeMismatch,   // decoding: a value of the wrong JSON type
};

std::string_view toText(SimJsonErrorKind kind);

class SimJsonError : public std::runtime_error {
 public:
  SimJsonError(SimJsonErrorKind kind, std::string codingPath, const std::string& description);

  SimJsonErrorKind kind() const { return kind_; }
  // Where the failure sits, such as "cargo[0].velocity.y"; empty for the top level.
  const std::string& codingPath() const { return codingPath_; }

 private:
  SimJsonErrorKind kind_;
  std::string codingPath_;
};

// A parsed or to-be-written JSON value. Numbers are kept as their JSON text, so each field
// converts the digits exactly into its own type (a 32-bit float field never passes through a
// double, a 64-bit integer never through a floating-point number).
class SimJsonValue {
 public:
  enum class Kind { null, boolean, number, string, array, object };
  struct Member;

  SimJsonValue() = default;

  static SimJsonValue boolean(bool value);
  static SimJsonValue number(double value);
  static SimJsonValue number(float value);
  static SimJsonValue number(std::int64_t value);
  static SimJsonValue number(std::uint64_t value);
  // The text must be a JSON number; the parser is the caller.
  static SimJsonValue numberText(std::string text);
  static SimJsonValue string(std::string value);
  static SimJsonValue array(std::vector<SimJsonValue> items);
  static SimJsonValue object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool boolValue() const { return bool_; }
  // The number's JSON text, or the string's contents.
  const std::string& text() const { return text_; }
  const std::vector<SimJsonValue>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }

  // The member's value, or null when the key is absent; of repeated keys the last one counts.
  const SimJsonValue* find(std::string_view key) const;

 private:
  Kind kind_ = Kind::null;
  bool bool_ = false;
  std::string text_;
  std::vector<SimJsonValue> items_;
  std::vector<Member> members_;
};

struct SimJsonValue::Member {
  std::string key;
  SimJsonValue value;
};

// Compact JSON with sorted keys. Throws SimJsonError(invalidValue) for a non-finite number or
// a string that is not valid UTF-8.
std::string writeSimJson(const SimJsonValue& value);

// Parses one JSON text (trailing whitespace only). Throws SimJsonError(dataCorrupted) for
// anything else, including nesting deeper than kSimJsonMaxDepth.
SimJsonValue parseSimJson(std::string_view bytes);

inline constexpr std::size_t kSimJsonMaxDepth = 64;

// Conversion between one C++ type and its JSON value. Each record specializes it beside its
// own declaration; decode receives the coding path of the value for its error messages.
template <class T>
struct SimJsonCoding;

template <>
struct SimJsonCoding<bool> {
  static SimJsonValue encode(bool value) { return SimJsonValue::boolean(value); }
  static bool decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<double> {
  static SimJsonValue encode(double value) { return SimJsonValue::number(value); }
  static double decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<float> {
  static SimJsonValue encode(float value) { return SimJsonValue::number(value); }
  static float decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<std::int64_t> {
  static SimJsonValue encode(std::int64_t value) { return SimJsonValue::number(value); }
  static std::int64_t decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<std::uint64_t> {
  static SimJsonValue encode(std::uint64_t value) { return SimJsonValue::number(value); }
  static std::uint64_t decode(const SimJsonValue& value, const std::string& path);
};

template <>
struct SimJsonCoding<std::string> {
  static SimJsonValue encode(const std::string& value) { return SimJsonValue::string(value); }
  static std::string decode(const SimJsonValue& value, const std::string& path);
};

// Lets already-built values nest inside others.
template <>
struct SimJsonCoding<SimJsonValue> {
  static SimJsonValue encode(const SimJsonValue& value) { return value; }
  static SimJsonValue decode(const SimJsonValue& value, const std::string&) { return value; }
};

std::string simJsonElementPath(const std::string& path, std::size_t index);
std::string simJsonMemberPath(const std::string& path, std::string_view key);
// Throws valueNotFound for a null and typeMismatch for any other kind than the one required.
void requireSimJsonKind(const SimJsonValue& value, SimJsonValue::Kind kind, std::string_view expected,
                        const std::string& path);

template <class T>
struct SimJsonCoding<std::vector<T>> {
  static SimJsonValue encode(const std::vector<T>& values) {
    std::vector<SimJsonValue> items;
    items.reserve(values.size());
    for (const T& v : values) items.push_back(SimJsonCoding<T>::encode(v));
    return SimJsonValue::array(std::move(items));
  }
  static std::vector<T> decode(const SimJsonValue& value, const std::string& path) {
    requireSimJsonKind(value, SimJsonValue::Kind::array, "an array", path);
    std::vector<T> out;
    out.reserve(value.items().size());
    for (std::size_t i = 0; i < value.items().size(); ++i) {
      out.push_back(SimJsonCoding<T>::decode(value.items()[i], simJsonElementPath(path, i)));
    }
    return out;
  }
};

// Builds an object member by member; the writer sorts the keys.
class SimJsonObjectBuilder {
 public:
  template <class T>
  SimJsonObjectBuilder& add(std::string key, const T& value) {
    members_.push_back({std::move(key), SimJsonCoding<T>::encode(value)});
    return *this;
  }
  // An absent value leaves the key out.
  template <class T>
  SimJsonObjectBuilder& addOptional(std::string key, const std::optional<T>& value) {
    if (value) add(std::move(key), *value);
    return *this;
  }
  SimJsonValue build() { return SimJsonValue::object(std::move(members_)); }

 private:
  std::vector<SimJsonValue::Member> members_;
};

// Reads the members of one object; unknown keys are ignored.
class SimJsonObjectReader {
 public:
  // Throws typeMismatch when the value is not an object.
  SimJsonObjectReader(const SimJsonValue& value, std::string path);

  template <class T>
  T read(std::string_view key) const {
    return SimJsonCoding<T>::decode(require(key), simJsonMemberPath(path_, key));
  }
  // Absent for a missing key or a null.
  template <class T>
  std::optional<T> readOptional(std::string_view key) const {
    const SimJsonValue* v = object_.find(key);
    if (v == nullptr || v->kind() == SimJsonValue::Kind::null) return std::nullopt;
    return SimJsonCoding<T>::decode(*v, simJsonMemberPath(path_, key));
  }

  const std::string& path() const { return path_; }

 private:
  const SimJsonValue& require(std::string_view key) const;

  const SimJsonValue& object_;
  std::string path_;
};

template <class T>
std::string encodeSimJson(const T& value) {
  return writeSimJson(SimJsonCoding<T>::encode(value));
}

template <class T>
T decodeSimJson(std::string_view bytes) {
  return SimJsonCoding<T>::decode(parseSimJson(bytes), std::string());
}
