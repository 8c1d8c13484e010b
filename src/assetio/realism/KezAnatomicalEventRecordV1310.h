#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One severed-part event as a combat simulation reports it.
struct KezAnatomicalEventRecordV1310 {
  // 1 and above identify an actor; 0 and below mean no actor.
  std::int64_t actorID = 0;
  // "severedHead", "cranialShard", "severedArm" or "severedLeg"; other kinds only meet the
  // general checks.
  std::string partKind;
  // Height in metres at which the part starts its flight; the floor is at 0.
  float originY = 0;
  float speedMPS = 0;
  float approximateDiameterM = 0;

  bool operator==(const KezAnatomicalEventRecordV1310&) const = default;
};

// JSON under the field names, in the order above. Floats are written in their shortest form;
// an event holding a non-finite value cannot be encoded (the encoder refuses it).
nlohmann::ordered_json toJson(const KezAnatomicalEventRecordV1310& event);
platform::Result<KezAnatomicalEventRecordV1310> decodeAnatomicalEventRecord(const nlohmann::json& value);
