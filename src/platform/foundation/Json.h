#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// Strict JSON helpers over nlohmann::json.
//
// Encoding never writes a silent null: a value holding a NaN or an infinity (or a string that is
// not valid UTF-8) makes the encode fail. Decoding checks each required key for presence, JSON
// kind and numeric range, and every error message names the key it is about.
namespace platform::json {

// Error codes of the domain "json".
enum class ErrorCode : int {
  parseFailed = 1,  // The text is not JSON, or is nested deeper than kMaxDepth.
  notAnObject = 2,  // A field was read from a value that is not an object.
  missingKey = 3,
  wrongType = 4,   // Includes null, and a fractional or exponent number where an integer is due.
  outOfRange = 5,  // A number of the right kind that does not fit the field.
};

inline constexpr std::string_view kDomain = "json";

// Documents nested deeper than this are refused by parse(), so that walking or printing a parsed
// value can never exhaust the stack.
inline constexpr int kMaxDepth = 512;

// Compact text (no white space), object keys in insertion order. nullopt when any number is
// non-finite or any string is not valid UTF-8.
std::optional<std::string> encodeCompact(const nlohmann::ordered_json& value);

// Two-space indented text with object keys sorted (bytewise, which is code point order for UTF-8).
// nullopt under the same conditions as encodeCompact.
std::optional<std::string> encodePrettySorted(const nlohmann::json& value);

// Compact text with object keys sorted (for deterministic output). nullopt as for encodeCompact.
std::optional<std::string> encodeCompactSorted(const nlohmann::json& value);

// True when no number anywhere in the value is NaN or infinite.
bool allNumbersFinite(const nlohmann::json& value);
bool allNumbersFinite(const nlohmann::ordered_json& value);

// Parses one JSON document (surrounding white space allowed, nothing else after it).
Result<nlohmann::json> parse(std::string_view text);

// The double that prints as the shortest decimal of `value` and reads back to the same float, so a
// float field is written as 0.1 rather than 0.10000000149011612.
double floatNumber(float value);

// Readers for one value; `name` is used in the error message (a key, or "points[2]").
Result<std::uint64_t> asUInt64(const nlohmann::json& value, std::string_view name);
Result<std::int64_t> asInt64(const nlohmann::json& value, std::string_view name);
Result<std::uint32_t> asUInt32(const nlohmann::json& value, std::string_view name);
Result<std::int32_t> asInt32(const nlohmann::json& value, std::string_view name);
// Any JSON number; integers are converted to the nearest double.
Result<double> asDouble(const nlohmann::json& value, std::string_view name);
// Any JSON number whose magnitude is within the float range, rounded to the nearest float.
Result<float> asFloat(const nlohmann::json& value, std::string_view name);
Result<bool> asBool(const nlohmann::json& value, std::string_view name);
Result<std::string> asString(const nlohmann::json& value, std::string_view name);

// Required fields of an object: the key must be present and its value of the right kind (null is
// never accepted). Integer readers refuse fractional and exponent numbers, negative numbers into
// unsigned fields and values outside the field's range.
Result<std::uint64_t> requireUInt64(const nlohmann::json& object, std::string_view key);
Result<std::int64_t> requireInt64(const nlohmann::json& object, std::string_view key);
Result<std::uint32_t> requireUInt32(const nlohmann::json& object, std::string_view key);
Result<std::int32_t> requireInt32(const nlohmann::json& object, std::string_view key);
Result<double> requireDouble(const nlohmann::json& object, std::string_view key);
Result<float> requireFloat(const nlohmann::json& object, std::string_view key);
Result<bool> requireBool(const nlohmann::json& object, std::string_view key);
Result<std::string> requireString(const nlohmann::json& object, std::string_view key);
Result<nlohmann::json> requireObject(const nlohmann::json& object, std::string_view key);
Result<nlohmann::json> requireArray(const nlohmann::json& object, std::string_view key);

}  // namespace platform::json
