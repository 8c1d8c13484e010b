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
  const auto wide = pj::requireDouble(object, key);
  if (!wide) return Out::failure(wide.error());
  // Halfway between FLT_MAX and 2^128: every double of smaller magnitude rounds to a finite float.
  constexpr double kRoundsToFinite = 0x1.ffffffp127;
  if (!(std::fabs(wide.value()) < kRoundsToFinite)) {
    std::string message = "\"";
    message.append(key).append("\": out of range for a 32-bit float");
    return Out::failure(platform::makeError(std::string(pj::kDomain),
                                            static_cast<int>(pj::ErrorCode::outOfRange), std::move(message)));
  }
  return Out::success(static_cast<float>(wide.value()));
}

}  // namespace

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
  json["x"] = pj::floatNumber(x);
  json["y"] = pj::floatNumber(y);
  json["z"] = pj::floatNumber(z);
  json["yawRad"] = pj::floatNumber(yawRad);
  json["scale"] = pj::floatNumber(scale);
  return json;
}

platform::Result<KezUGCPropPlacementV1175> KezUGCPropPlacementV1175::fromJson(const nlohmann::json& json) {
  using Out = platform::Result<KezUGCPropPlacementV1175>;
  auto id = pj::requireString(json, "id");
  if (!id) return Out::failure(id.error());
  auto label = pj::requireString(json, "label");
  if (!label) return Out::failure(label.error());
  auto meshKind = pj::requireString(json, "meshKind");
  if (!meshKind) return Out::failure(meshKind.error());
  auto x = requireFloatField(json, "x");
  if (!x) return Out::failure(x.error());
  auto y = requireFloatField(json, "y");
  if (!y) return Out::failure(y.error());
  auto z = requireFloatField(json, "z");
  if (!z) return Out::failure(z.error());
  auto yawRad = requireFloatField(json, "yawRad");
  if (!yawRad) return Out::failure(yawRad.error());
  auto scale = requireFloatField(json, "scale");
  if (!scale) return Out::failure(scale.error());
  return Out::success(KezUGCPropPlacementV1175(std::move(id.value()), std::move(label.value()),
                                               std::move(meshKind.value()), x.value(), y.value(), z.value(),
                                               yawRad.value(), scale.value()));
}

bool operator==(const KezUGCPropPlacementV1175& a, const KezUGCPropPlacementV1175& b) {
  using platform::unicode::nfcEqual;
  return nfcEqual(a.id_, b.id_) && nfcEqual(a.label, b.label) && nfcEqual(a.meshKind, b.meshKind) &&
         a.x == b.x && a.y == b.y && a.z == b.z && a.yawRad == b.yawRad && a.scale == b.scale;
}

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
  nlohmann::ordered_json props = nlohmann::ordered_json::array();
  for (const auto& placement : placements) props.push_back(placement.toJson());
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
  auto id = pj::requireString(json, "id");
  if (!id) return Out::failure(id.error());
  auto title = pj::requireString(json, "title");
  if (!title) return Out::failure(title.error());
  auto authorCallsign = pj::requireString(json, "authorCallsign");
  if (!authorCallsign) return Out::failure(authorCallsign.error());
  auto district = pj::requireString(json, "district");
  if (!district) return Out::failure(district.error());
  auto summary = pj::requireString(json, "summary");
  if (!summary) return Out::failure(summary.error());
  auto props = pj::requireArray(json, "placements");
  if (!props) return Out::failure(props.error());
  auto likes = pj::requireInt64(json, "likes");
  if (!likes) return Out::failure(likes.error());
  auto synced = pj::requireBool(json, "syncedToCloudKit");
  if (!synced) return Out::failure(synced.error());
  auto createdISO = pj::requireString(json, "createdISO");
  if (!createdISO) return Out::failure(createdISO.error());

  std::vector<KezUGCPropPlacementV1175> placements;
  placements.reserve(props.value().size());
  for (const auto& element : props.value()) {
    auto placement = KezUGCPropPlacementV1175::fromJson(element);
    if (!placement) return Out::failure(placement.error());
    placements.push_back(std::move(placement.value()));
  }
  return Out::success(KezUGCRaidMapRecordV1175(std::move(id.value()), std::move(title.value()),
                                               std::move(authorCallsign.value()), std::move(district.value()),
                                               std::move(summary.value()), std::move(placements),
                                               likes.value(), synced.value(), std::move(createdISO.value())));
}

bool operator==(const KezUGCRaidMapRecordV1175& a, const KezUGCRaidMapRecordV1175& b) {
  using platform::unicode::nfcEqual;
  return nfcEqual(a.id_, b.id_) && nfcEqual(a.title, b.title) &&
         nfcEqual(a.authorCallsign, b.authorCallsign) && nfcEqual(a.district, b.district) &&
         nfcEqual(a.summary, b.summary) && a.placements == b.placements && a.likes == b.likes &&
         a.syncedToCloudKit == b.syncedToCloudKit && nfcEqual(a.createdISO, b.createdISO);
}
