#include "platform/net/GroupSessionFrames.h"

#include <utility>

#include "platform/foundation/Json.h"

namespace platform::net::frames {

void append(std::string& out, std::uint8_t kind, std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  out.push_back(static_cast<char>(kind));
  // Most significant byte first: a payload of 300 bytes (0x12C) is announced as 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  out.append(payload);
}

// Writes frame and consumed only when it returns ReadResult::frame, so callers must not use them
// after the other results. The length is checked against the limit before the payload has arrived,
// so an oversized frame is refused from its five header bytes alone.
ReadResult read(std::string_view bytes, std::uint64_t limitBytes, Frame& frame, std::size_t& consumed) {
  if (bytes.size() < kHeaderBytes) return ReadResult::needMore;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::uint64_t length = (std::uint64_t{b[1]} << 24) | (std::uint64_t{b[2]} << 16) |
                               (std::uint64_t{b[3]} << 8) | std::uint64_t{b[4]};
  if (length > limitBytes) return ReadResult::tooLong;
  if (static_cast<std::uint64_t>(bytes.size()) - kHeaderBytes < length) return ReadResult::needMore;
  frame.kind = b[0];
  frame.payload = bytes.substr(kHeaderBytes, static_cast<std::size_t>(length));
  consumed = kHeaderBytes + static_cast<std::size_t>(length);
  return ReadResult::frame;
}

std::string encodeHello(const Hello& hello) {
  nlohmann::ordered_json object;
  object["activityIdentifier"] = hello.activityIdentifier;
  object["joinCode"] = hello.joinCode;
  // Strings that are not UTF-8 cannot be written as JSON; they would never be admitted anyway.
  return json::encodeCompact(object).value_or("{}");
}

std::optional<Hello> parseHello(std::string_view payload) {
  const auto object = json::parse(payload);
  if (!object || !object.value().is_object()) return std::nullopt;
  const auto id = json::requireString(object.value(), "activityIdentifier");
  const auto code = json::requireString(object.value(), "joinCode");
  if (!id || !code) return std::nullopt;
  return Hello{id.value(), code.value()};
}

std::string encodeSession(const nlohmann::json& activity) {
  nlohmann::json object;
  object["activity"] = activity;
  return object.dump();
}

std::optional<nlohmann::json> parseSession(std::string_view payload) {
  const auto object = json::parse(payload);
  if (!object || !object.value().is_object()) return std::nullopt;
  const auto activity = json::requireObject(object.value(), "activity");
  if (!activity) return std::nullopt;
  return activity.value();
}

namespace {

constexpr std::pair<Refusal, const char*> kRefusalNames[] = {
    {Refusal::full, "full"}, {Refusal::wrongCode, "code"}, {Refusal::later, "later"}};

}  // namespace

std::string encodeRefusal(Refusal reason) {
  for (const auto& [value, name] : kRefusalNames) {
    if (value == reason) return std::string(R"({"reason":")") + name + "\"}";
  }
  return "";
}

Refusal parseRefusal(std::string_view payload) {
  const auto object = json::parse(payload);
  if (!object || !object.value().is_object()) return Refusal::unknown;
  const auto reason = json::requireString(object.value(), "reason");
  if (!reason) return Refusal::unknown;
  for (const auto& [value, name] : kRefusalNames) {
    if (reason.value() == name) return value;
  }
  return Refusal::unknown;
}

}  // namespace platform::net::frames
