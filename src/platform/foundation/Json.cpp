/*
 * Turns JSON text into values and back, reporting each decoding failure as an Error in the "json"
 * domain and each encoding failure as nullopt. Encoders share one path: a walk that rejects
 * non-finite numbers, then the library's dump. A required field goes through a lookup by key and
 * then a reader that checks kind and range, so the require functions and the single-value readers
 * give the same errors. Nothing here keeps state between calls.
 */
#include "platform/foundation/Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace platform::json {
namespace {

// Every Error built here goes through this function, which keeps the domain uniform and stores the
// enum as the plain int that Error carries.
Error jsonError(ErrorCode code, std::string message) {
  return Error{std::string(kDomain), static_cast<int>(code), std::move(message)};
}

std::string quoted(std::string_view name) {
  std::string out = "\"";
  out.append(name);
  out.push_back('"');
  return out;
}

// A short description of what was found, for error messages.
std::string describeValue(const nlohmann::json& value) {
  // These kinds print as a few characters, so the message can show the value itself. Strings,
  // arrays and objects are only named, which keeps a large document out of the error text.
  if (value.is_number() || value.is_boolean() || value.is_null()) {
    return value.dump();
  }
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "a binary value";
}

Error wrongType(std::string_view name, std::string_view expected, const nlohmann::json& found) {
  return jsonError(ErrorCode::wrongType,
                   quoted(name) + ": expected " + std::string(expected) + ", found " + describeValue(found));
}

Error outOfRange(std::string_view name, std::string_view expected, const nlohmann::json& found) {
  return jsonError(ErrorCode::outOfRange,
                   quoted(name) + ": " + found.dump() + " is out of range for " + std::string(expected));
}

// A template because json and ordered_json are distinct types. The walk holds pointers into the
// tree without copying nodes, so the tree must not change meanwhile. Integers need no test, as
// only floats can be NaN or infinite.
template <class Json>
bool finiteWalk(const Json& root) {
  // Iterative, so that a deeply nested value built in code cannot overflow the stack.
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* current = pending.back();
    pending.pop_back();
    if (current->is_number_float()) {
      if (!std::isfinite(current->template get<double>())) return false;
    } else if (current->is_structured()) {
      for (const auto& child : *current) pending.push_back(&child);
    }
  }
  return true;
}

template <class Json>
std::optional<std::string> dumpChecked(const Json& value, int indent) {
  // This must come before dump, which prints a NaN or an infinity as null instead of failing.
  if (!finiteWalk(value)) return std::nullopt;
  try {
    return value.dump(indent);
  } catch (const nlohmann::json::exception&) {
    // Invalid UTF-8 in a string.
    return std::nullopt;
  }
}

// Thrown by the depth callback in parse. It is deliberately unrelated to the library's exception
// types, so the two causes of failure can be caught separately.
struct DepthExceeded {};

// Reads a signed or unsigned integer of type T, refusing floats and out-of-range values.
template <class T>
Result<T> asInteger(const nlohmann::json& value, std::string_view name, std::string_view kind) {
  // True for both signed and unsigned storage, false for floats. So 1.0 and 1e3 are refused as the
  // wrong type even though their values are whole, and so is an integer literal too large for 64
  // bits, which the parser stores as a float.
  if (!value.is_number_integer()) {
    return Result<T>::failure(wrongType(name, kind, value));
  }
  // The parser stores non-negative integers as unsigned and negative ones as signed. Reading
  // through the stored kind avoids a wrapping conversion: 3000000000 asked for as int32 is
  // compared with 2147483647 as uint64 and refused.
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return Result<T>::failure(outOfRange(name, kind, value));
    }
    return Result<T>::success(static_cast<T>(v));
  }
  // Signed storage does not imply a negative number, since a value built in code from an int may
  // hold 5. Both ends of the range are therefore checked below.
  const std::int64_t v = value.get<std::int64_t>();
  if constexpr (std::is_unsigned_v<T>) {
    // The sign is tested before the cast on the next check, because -1 cast to uint64 becomes
    // 18446744073709551615, which would pass as a valid uint64.
    if (v < 0) return Result<T>::failure(outOfRange(name, kind, value));
    if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) {
      return Result<T>::failure(outOfRange(name, kind, value));
    }
  } else {
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return Result<T>::failure(outOfRange(name, kind, value));
    }
  }
  return Result<T>::success(static_cast<T>(v));
}

// Looks up a required key; a failure when `object` is no object or lacks the key.
Result<const nlohmann::json*> field(const nlohmann::json& object, std::string_view key) {
  // Without this test a lookup in an array or a number would be reported as a missing key, because
  // find returns end() for anything but an object.
  if (!object.is_object()) {
    return Result<const nlohmann::json*>::failure(
        jsonError(ErrorCode::notAnObject,
                  quoted(key) + ": expected an object holding it, found " + describeValue(object)));
  }
  auto it = object.find(key);
  if (it == object.end()) {
    return Result<const nlohmann::json*>::failure(
        jsonError(ErrorCode::missingKey, quoted(key) + ": required key is missing"));
  }
  // The pointer refers into `object`, so it is usable only while that object lives and is not
  // modified.
  return Result<const nlohmann::json*>::success(&*it);
}

// Joins the lookup to one of the value readers. The key doubles as the reader's `name`, so a type
// or range error names the field it came from.
template <class T, class Reader>
Result<T> require(const nlohmann::json& object, std::string_view key, Reader reader) {
  auto found = GLOAM_TRY(field(object, key));
  return reader(*found, key);
}

}  // namespace

// An indent of -1 makes dump write everything on one line; 0 would still insert line breaks.
std::optional<std::string> encodeCompact(const nlohmann::ordered_json& value) {
  return dumpChecked(value, -1);
}

// The sorting comes from the argument type: nlohmann::json keeps object members in an ordered map.
// Converting an ordered_json to it loses the insertion order.
std::optional<std::string> encodePrettySorted(const nlohmann::json& value) { return dumpChecked(value, 2); }

std::optional<std::string> encodeCompactSorted(const nlohmann::json& value) { return dumpChecked(value, -1); }

bool allNumbersFinite(const nlohmann::json& value) { return finiteWalk(value); }
bool allNumbersFinite(const nlohmann::ordered_json& value) { return finiteWalk(value); }

Result<nlohmann::json> parse(std::string_view text) {
  nlohmann::json::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t event,
                                                    nlohmann::json&) {
    // The outermost container starts at depth 0, so 512 nested levels start at depths 0 to 511 and
    // pass, and the 513th starts at 512 and throws. Throwing stops the parse at once, whereas
    // returning false would only drop that container.
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxDepth) {
      throw DepthExceeded{};
    }
    return true;
  };
  try {
    // The last two arguments turn on exceptions, which the handlers below depend on, and make
    // comments in the text a syntax error.
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), limitDepth, true, false);
    return Result<nlohmann::json>::success(std::move(value));
  } catch (const DepthExceeded&) {
  } catch (const nlohmann::json::exception& e) {
    return Result<nlohmann::json>::failure(jsonError(ErrorCode::parseFailed, e.what()));
  }
  // Reached only through the empty DepthExceeded handler, since the other paths return.
  return Result<nlohmann::json>::failure(jsonError(
      ErrorCode::parseFailed, "document nested deeper than " + std::to_string(kMaxDepth) + " levels"));
}

// Goes through text: 0.1f is written as "0.1", and reading that as a double gives 0.1, where a
// plain cast gives 0.10000000149011612. Non-finite input is passed through, for the encoders to
// refuse.
double floatNumber(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return static_cast<double>(value);
  double wide = 0;
  std::from_chars(buffer, end, wide);
  return wide;
}

Result<std::uint64_t> asUInt64(const nlohmann::json& value, std::string_view name) {
  return asInteger<std::uint64_t>(value, name, "an unsigned 64-bit integer");
}
Result<std::int64_t> asInt64(const nlohmann::json& value, std::string_view name) {
  return asInteger<std::int64_t>(value, name, "a signed 64-bit integer");
}
Result<std::uint32_t> asUInt32(const nlohmann::json& value, std::string_view name) {
  return asInteger<std::uint32_t>(value, name, "an unsigned 32-bit integer");
}
Result<std::int32_t> asInt32(const nlohmann::json& value, std::string_view name) {
  return asInteger<std::int32_t>(value, name, "a signed 32-bit integer");
}

// Integers above 2^53 may lose precision: 9007199254740993 is read as 9007199254740992.
Result<double> asDouble(const nlohmann::json& value, std::string_view name) {
  if (!value.is_number()) return Result<double>::failure(wrongType(name, "a number", value));
  return Result<double>::success(value.get<double>());
}

Result<float> asFloat(const nlohmann::json& value, std::string_view name) {
  if (!value.is_number()) return Result<float>::failure(wrongType(name, "a number", value));
  // A value is in range when it rounds to a finite float: the shortest text of FLT_MAX,
  // "3.4028235e+38", lies just above FLT_MAX itself.
  // Halfway between FLT_MAX and the next power of two rounds to infinity (FLT_MAX is odd).
  constexpr double kFirstOverflow = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
  // Checked as a double before narrowing. 1e39 is refused, while a tiny value such as 1e-50 is
  // accepted and becomes 0. The negated comparison also refuses NaN.
  const double wide = value.get<double>();
  if (!(std::fabs(wide) < kFirstOverflow))
    return Result<float>::failure(outOfRange(name, "a 32-bit float", value));
  return Result<float>::success(static_cast<float>(wide));
}

// No conversion from other kinds takes place, so 0, 1 and "true" are refused.
Result<bool> asBool(const nlohmann::json& value, std::string_view name) {
  if (!value.is_boolean()) return Result<bool>::failure(wrongType(name, "true or false", value));
  return Result<bool>::success(value.get<bool>());
}

Result<std::string> asString(const nlohmann::json& value, std::string_view name) {
  if (!value.is_string()) return Result<std::string>::failure(wrongType(name, "a string", value));
  return Result<std::string>::success(value.get<std::string>());
}

Result<std::uint64_t> requireUInt64(const nlohmann::json& object, std::string_view key) {
  return require<std::uint64_t>(object, key, asUInt64);
}
Result<std::int64_t> requireInt64(const nlohmann::json& object, std::string_view key) {
  return require<std::int64_t>(object, key, asInt64);
}
Result<std::uint32_t> requireUInt32(const nlohmann::json& object, std::string_view key) {
  return require<std::uint32_t>(object, key, asUInt32);
}
Result<std::int32_t> requireInt32(const nlohmann::json& object, std::string_view key) {
  return require<std::int32_t>(object, key, asInt32);
}
Result<double> requireDouble(const nlohmann::json& object, std::string_view key) {
  return require<double>(object, key, asDouble);
}
Result<float> requireFloat(const nlohmann::json& object, std::string_view key) {
  return require<float>(object, key, asFloat);
}
Result<bool> requireBool(const nlohmann::json& object, std::string_view key) {
  return require<bool>(object, key, asBool);
}
Result<std::string> requireString(const nlohmann::json& object, std::string_view key) {
  return require<std::string>(object, key, asString);
}

// Success holds a deep copy of the member, so it outlives `object`, at a cost that grows with its
// size. An empty object is accepted.
Result<nlohmann::json> requireObject(const nlohmann::json& object, std::string_view key) {
  return require<nlohmann::json>(object, key, [](const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) return Result<nlohmann::json>::failure(wrongType(name, "an object", value));
    return Result<nlohmann::json>::success(value);
  });
}

// Copies like requireObject. Only the container's kind is checked; its elements are left for the
// caller to read.
Result<nlohmann::json> requireArray(const nlohmann::json& object, std::string_view key) {
  return require<nlohmann::json>(object, key, [](const nlohmann::json& value, std::string_view name) {
    if (!value.is_array()) return Result<nlohmann::json>::failure(wrongType(name, "an array", value));
    return Result<nlohmann::json>::success(value);
  });
}

}  // namespace platform::json
