/*
 * Turns a session signal into JSON and back under the same seven keys, which have to be changed on
 * both sides together.
 */
#include "telemetry/CompressedSessionSignal.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

// Each inner pair begins with a string, which is what makes nlohmann build an object here and not
// an array.
nlohmann::ordered_json CompressedSessionSignal::toJson() const {
  return {{"app", app},   {"ver", ver},           {"platform", platform},  {"stage", stage},
          {"hook", hook}, {"friction", friction}, {"durBucket", durBucket}};
}

platform::Result<CompressedSessionSignal> CompressedSessionSignal::fromJson(const nlohmann::json& json) {
  namespace pj = platform::json;
  CompressedSessionSignal signal;
  pj::FieldReader fields(json);
  fields.read(pj::requireString, "app", signal.app);
  fields.read(pj::requireString, "ver", signal.ver);
  fields.read(pj::requireString, "platform", signal.platform);
  fields.read(pj::requireString, "stage", signal.stage);
  fields.read(pj::requireString, "hook", signal.hook);
  fields.read(pj::requireString, "friction", signal.friction);
  fields.read(pj::requireString, "durBucket", signal.durBucket);
  // finish settles success or failure for all the reads at once, so none is checked singly.
  return fields.finish(std::move(signal));
}
