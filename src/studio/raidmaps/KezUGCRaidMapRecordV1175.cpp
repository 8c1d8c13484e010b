/*
 * Converts placements and maps to and from JSON values and defines when two of them are equal.
 * Reading is all or nothing: GLOAM_TRY leaves the function at the first failed field, so an error
 * in one number passes up through its prop to the whole map. Writing does not fail here; a value
 * that text cannot hold shows up only when the JSON is encoded. The keys in each toJson() must
 * match those in its fromJson(), since a renamed key makes existing files unreadable.
 */
#include "studio/raidmaps/KezUGCRaidMapRecordV1175.h"

#include <cmath>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/Unicode.h"

namespace pj = platform::json;

namespace {

// A float field: any JSON number that rounds to a finite float. The foundation's float reader stops
// at FLT_MAX itself, which refuses the shortest text of the largest floats ("3.4028235e+38" reads
// as a double just above FLT_MAX), so a map holding one would not read back.
platform::Result<float> requireFloatField(const nlohmann::json& object, std::string_view key) {
  using Out = platform::Result<float>;
  // Read as a double first, so that the range test sees the value before it is rounded to a float.
  const auto wide = GLOAM_TRY(pj::requireDouble(object, key));
  // Halfway between FLT_MAX and 2^128: every double of smaller magnitude rounds to a finite float.
  constexpr double kRoundsToFinite = 0x1.ffffffp127;
  // Written as a negated "less than" so that NaN is refused too. The limit is about 3.40282357e38:
  // 3.4028235e38 passes and becomes FLT_MAX, while 3.4028236e38 fails. The limit itself is
  // excluded, because a tie rounds to the even neighbour, which here is infinity.
  if (!(std::fabs(wide) < kRoundsToFinite)) {
    std::string message = "\"";
    message.append(key).append("\": out of range for a 32-bit float");
    return Out::failure(platform::makeError(std::string(pj::kDomain),
                                            static_cast<int>(pj::ErrorCode::outOfRange), std::move(message)));
  }
  // A magnitude too small for a float is no error: 1e-50 becomes 0.
  return Out::success(static_cast<float>(wide));
}

}  // namespace

// The parameters carry the members' names: in each initialiser the outer name is the member and
// the inner one the parameter. `id_` stands last because it is declared last, and members are
// initialised in declaration order.
KezUGCPropPlacementV1175::KezUGCPropPlacementV1175(std::string id, std::string label, std::string meshKind,
                                                   float x, float y, float z, float yawRad, float scale)
    : label(std::move(label)),
      meshKind(std::move(meshKind)),
      x(x),
      y(y),
      z(z),
      yawRad(yawRad),
      scale(scale),
      id_(std::move(id)) {}

nlohmann::ordered_json KezUGCPropPlacementV1175::toJson() const {
  // floatNumber writes the shortest decimal that reads back to the same float.
  nlohmann::ordered_json json;
  json["id"] = id_;
  json["label"] = label;
  json["meshKind"] = meshKind;
  // Widening to double instead would write 0.4f as 0.4000000059604645.
  json["x"] = pj::floatNumber(x);
  json["y"] = pj::floatNumber(y);
  json["z"] = pj::floatNumber(z);
  json["yawRad"] = pj::floatNumber(yawRad);
  json["scale"] = pj::floatNumber(scale);
  return json;
}

// Checks only presence, type and float range. A zero or negative scale, an unknown mesh kind or an
// empty id is accepted, so code that uses a prop must cope with these. Where several fields are
// bad, the first in reading order decides the error.
platform::Result<KezUGCPropPlacementV1175> KezUGCPropPlacementV1175::fromJson(const nlohmann::json& json) {
  using Out = platform::Result<KezUGCPropPlacementV1175>;
  auto id = GLOAM_TRY(pj::requireString(json, "id"));
  auto label = GLOAM_TRY(pj::requireString(json, "label"));
  auto meshKind = GLOAM_TRY(pj::requireString(json, "meshKind"));
  auto x = GLOAM_TRY(requireFloatField(json, "x"));
  auto y = GLOAM_TRY(requireFloatField(json, "y"));
  auto z = GLOAM_TRY(requireFloatField(json, "z"));
  auto yawRad = GLOAM_TRY(requireFloatField(json, "yawRad"));
  auto scale = GLOAM_TRY(requireFloatField(json, "scale"));
  return Out::success(
      KezUGCPropPlacementV1175(std::move(id), std::move(label), std::move(meshKind), x, y, z, yawRad, scale));
}

// Floats compare without tolerance, which works after a save and reload because their text reads
// back to the same float. 0 and -0 count as equal.
bool operator==(const KezUGCPropPlacementV1175& a, const KezUGCPropPlacementV1175& b) {
  using platform::unicode::nfcEqual;
  return nfcEqual(a.id_, b.id_) && nfcEqual(a.label, b.label) && nfcEqual(a.meshKind, b.meshKind) &&
         a.x == b.x && a.y == b.y && a.z == b.z && a.yawRad == b.yawRad && a.scale == b.scale;
}

// Accepts any id, even an empty one or one with a slash; such a map can exist in memory, but
// saveLocally() refuses it.
KezUGCRaidMapRecordV1175::KezUGCRaidMapRecordV1175(std::string id, std::string title,
                                                   std::string authorCallsign, std::string district,
                                                   std::string summary,
                                                   std::vector<KezUGCPropPlacementV1175> placements,
                                                   std::int64_t likes, bool syncedToCloudKit,
                                                   std::string createdISO)
    : title(std::move(title)),
      authorCallsign(std::move(authorCallsign)),
      district(std::move(district)),
      summary(std::move(summary)),
      placements(std::move(placements)),
      likes(likes),
      syncedToCloudKit(syncedToCloudKit),
      createdISO(std::move(createdISO)),
      id_(std::move(id)) {}

nlohmann::ordered_json KezUGCRaidMapRecordV1175::toJson() const {
  // Made an array explicitly: a default JSON value is null, so a map without props would be
  // written as null and then be refused by requireArray() on reading.
  nlohmann::ordered_json props = nlohmann::ordered_json::array();
  for (const auto& placement : placements) props.push_back(placement.toJson());
  // This type keeps the order of insertion. saveLocally() converts the result to a plain
  // nlohmann::json, which sorts the keys, so the order here does not reach the vault file.
  nlohmann::ordered_json json;
  json["id"] = id_;
  json["title"] = title;
  json["authorCallsign"] = authorCallsign;
  json["district"] = district;
  json["summary"] = summary;
  json["placements"] = std::move(props);
  json["likes"] = likes;
  json["syncedToCloudKit"] = syncedToCloudKit;
  json["createdISO"] = createdISO;
  return json;
}

platform::Result<KezUGCRaidMapRecordV1175> KezUGCRaidMapRecordV1175::fromJson(const nlohmann::json& json) {
  using Out = platform::Result<KezUGCRaidMapRecordV1175>;
  auto id = GLOAM_TRY(pj::requireString(json, "id"));
  auto title = GLOAM_TRY(pj::requireString(json, "title"));
  auto authorCallsign = GLOAM_TRY(pj::requireString(json, "authorCallsign"));
  auto district = GLOAM_TRY(pj::requireString(json, "district"));
  auto summary = GLOAM_TRY(pj::requireString(json, "summary"));
  auto props = GLOAM_TRY(pj::requireArray(json, "placements"));
  auto likes = GLOAM_TRY(pj::requireInt64(json, "likes"));
  auto synced = GLOAM_TRY(pj::requireBool(json, "syncedToCloudKit"));
  auto createdISO = GLOAM_TRY(pj::requireString(json, "createdISO"));

  std::vector<KezUGCPropPlacementV1175> placements;
  placements.reserve(props.size());
  for (const auto& element : props) {
    // One bad prop discards the map: if the third of four props lacks "scale", the result is that
    // error and not a map with three props. The member's default of 1 does not step in.
    auto placement = GLOAM_TRY(KezUGCPropPlacementV1175::fromJson(element));
    placements.push_back(std::move(placement));
  }
  return Out::success(KezUGCRaidMapRecordV1175(std::move(id), std::move(title), std::move(authorCallsign),
                                               std::move(district), std::move(summary), std::move(placements),
                                               likes, synced, std::move(createdISO)));
}

// The likes and the synced flag count as well, so a map marked as synced no longer equals the copy
// that was published. Ids compare here as equivalent text, whereas the id searches in the store
// and the vault compare bytes.
bool operator==(const KezUGCRaidMapRecordV1175& a, const KezUGCRaidMapRecordV1175& b) {
  using platform::unicode::nfcEqual;
  return nfcEqual(a.id_, b.id_) && nfcEqual(a.title, b.title) &&
         nfcEqual(a.authorCallsign, b.authorCallsign) && nfcEqual(a.district, b.district) &&
         nfcEqual(a.summary, b.summary) && a.placements == b.placements && a.likes == b.likes &&
         a.syncedToCloudKit == b.syncedToCloudKit && nfcEqual(a.createdISO, b.createdISO);
}
