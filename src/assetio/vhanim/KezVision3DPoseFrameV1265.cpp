/*
 * Turns pose frames into JSON and back. Encoding builds an ordered object and writes each vector
 * through float3Json. Decoding hands a FieldReader one reading function per key, and finish
 * produces the Result. The vector readers nest: a joint list passes its elements through the same
 * shape check as the pelvis position, adding the index to the name so that an error points at its
 * exact place.
 */
#include "assetio/vhanim/KezVision3DPoseFrameV1265.h"

#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

namespace json = platform::json;

namespace {

nlohmann::ordered_json float3Json(const VHAnimFloat3& v) {
  return nlohmann::ordered_json::array(
      {json::floatNumber(v[0]), json::floatNumber(v[1]), json::floatNumber(v[2])});
}

// The name goes into the error text, so a caller passes the path so far: a bad third component of
// joint 5 is reported as jointEulerRad16[5][2].
platform::Result<VHAnimFloat3> asFloat3(const nlohmann::json& value, const std::string& name) {
  using R = platform::Result<VHAnimFloat3>;
  // Shorter and longer arrays are both refused, and this has to come before the loop, which
  // indexes elements 0 to 2 unchecked.
  if (!value.is_array() || value.size() != 3) {
    return R::failure(platform::makeError(std::string(json::kDomain),
                                          static_cast<int>(json::ErrorCode::wrongType),
                                          name + " must be an array of three numbers"));
  }
  VHAnimFloat3 v{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto component = GLOAM_TRY(json::asFloat(value[i], name + "[" + std::to_string(i) + "]"));
    v[i] = component;
  }
  return R::success(v);
}

platform::Result<VHAnimFloat3> requireFloat3(const nlohmann::json& object, std::string_view key) {
  auto field = GLOAM_TRY(json::requireArray(object, key));
  return asFloat3(field, std::string(key));
}

platform::Result<std::vector<VHAnimFloat3>> requireFloat3List(const nlohmann::json& object,
                                                              std::string_view key) {
  using R = platform::Result<std::vector<VHAnimFloat3>>;
  auto field = GLOAM_TRY(json::requireArray(object, key));
  std::vector<VHAnimFloat3> list;
  list.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The first malformed vector ends the decode with its error; a partial list is not returned.
    auto v = GLOAM_TRY(asFloat3(field[i], std::string(key) + "[" + std::to_string(i) + "]"));
    list.push_back(v);
  }
  return R::success(std::move(list));
}

}  // namespace

nlohmann::ordered_json toJson(const KezVision3DPoseFrameV1265& frame) {
  nlohmann::ordered_json out;
  out["timeSec"] = json::floatNumber(frame.timeSec);
  out["pelvisPos"] = float3Json(frame.pelvisPos);
  // Starts as an explicit array so that a frame without joints is written as [] and not as null.
  nlohmann::ordered_json joints = nlohmann::ordered_json::array();
  for (const VHAnimFloat3& joint : frame.jointEulerRad16) joints.push_back(float3Json(joint));
  out["jointEulerRad16"] = std::move(joints);
  return out;
}

platform::Result<KezVision3DPoseFrameV1265> decodeVision3DPoseFrame(const nlohmann::json& value) {
  KezVision3DPoseFrameV1265 frame;
  platform::json::FieldReader fields(value);
  fields.read(json::requireFloat, "timeSec", frame.timeSec);
  fields.read(requireFloat3, "pelvisPos", frame.pelvisPos);
  fields.read(requireFloat3List, "jointEulerRad16", frame.jointEulerRad16);
  return fields.finish(std::move(frame));
}
