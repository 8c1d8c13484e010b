#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

// One prop placed on a user-made raid map.
struct KezUGCPropPlacementV1175 {
  std::string label;
  // Which prop mesh to place ("barrel", "crate"); not a closed set.
  std::string meshKind;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float yawRad = 0.0f;
  float scale = 1.0f;

  KezUGCPropPlacementV1175(std::string id, std::string label, std::string meshKind, float x, float y, float z,
                           float yawRad, float scale);

  // Identifies the prop within its map; fixed once the record is made.
  const std::string& id() const { return id_; }

  // An object with the eight field names as keys, in declaration order. A non-finite number stays
  // in the value and makes any later encode to text fail.
  nlohmann::ordered_json toJson() const;
  // Every key required with a value of its own JSON type; other keys are ignored.
  static platform::Result<KezUGCPropPlacementV1175> fromJson(const nlohmann::json& json);

  // Strings compare as canonically equivalent text, floats as numbers (NaN never equal).
  friend bool operator==(const KezUGCPropPlacementV1175& a, const KezUGCPropPlacementV1175& b);

 private:
  std::string id_;
};

// A user-made raid map with its ordered props.
struct KezUGCRaidMapRecordV1175 {
  std::string title;
  std::string authorCallsign;
  std::string district;
  std::string summary;
  std::vector<KezUGCPropPlacementV1175> placements;
  std::int64_t likes = 0;
  bool syncedToCloudKit = false;
  // ISO 8601 in UTC to the second ("2026-03-01T12:00:00Z"); maps are ordered by this text.
  std::string createdISO;

  KezUGCRaidMapRecordV1175(std::string id, std::string title, std::string authorCallsign,
                           std::string district, std::string summary,
                           std::vector<KezUGCPropPlacementV1175> placements, std::int64_t likes,
                           bool syncedToCloudKit, std::string createdISO);

  // The map's key: it names the vault file and identifies the map in lists; fixed once made.
  const std::string& id() const { return id_; }

  // An object with the nine field names as keys, in declaration order.
  nlohmann::ordered_json toJson() const;
  // Fails as a whole on any missing, null or mistyped key, in the map or in any of its props.
  static platform::Result<KezUGCRaidMapRecordV1175> fromJson(const nlohmann::json& json);

  // Every field equal, props element by element in order.
  friend bool operator==(const KezUGCRaidMapRecordV1175& a, const KezUGCRaidMapRecordV1175& b);

 private:
  std::string id_;
};
