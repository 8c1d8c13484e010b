/*
 * Converts the record of one portable Steam export to JSON and back, with the same eleven keys in
 * both directions. The exporter writes the encoded form to disk as its launch manifest.
 */
#include "assetio/export/KezSteamExportBundleV1010.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/JsonFieldReader.h"

nlohmann::ordered_json toJson(const KezSteamExportBundleV1010& bundle) {
  // Keys keep the order of insertion here, but the exporter converts the result to a plain, sorted
  // object before writing it, so this order does not show in the manifest.
  nlohmann::ordered_json out;
  out["title"] = bundle.title;
  out["steamAppIDPlaceholder"] = bundle.steamAppIDPlaceholder;
  out["outputDirectory"] = bundle.outputDirectory;
  out["slangShaderPath"] = bundle.slangShaderPath;
  out["cmakeProjectPath"] = bundle.cmakeProjectPath;
  out["manifestPath"] = bundle.manifestPath;
  out["portableSimCoreVerified"] = bundle.portableSimCoreVerified;
  out["lunarCarryYards"] = bundle.lunarCarryYards;
  out["ostrinWeirGFLOPS"] = bundle.ostrinWeirGFLOPS;
  out["snapshotBytes"] = bundle.snapshotBytes;
  out["snapshotExactRoundTrip"] = bundle.snapshotExactRoundTrip;
  return out;
}

platform::Result<KezSteamExportBundleV1010> decodeSteamExportBundle(const nlohmann::json& value) {
  namespace json = platform::json;
  KezSteamExportBundleV1010 bundle;
  // The reads share one reader, and finish returns the bundle or a failure. Values are taken as
  // stored: paths are not looked up and the self-check is not run again.
  json::FieldReader fields(value);
  fields.read(json::requireString, "title", bundle.title);
  fields.read(json::requireInt64, "steamAppIDPlaceholder", bundle.steamAppIDPlaceholder);
  fields.read(json::requireString, "outputDirectory", bundle.outputDirectory);
  fields.read(json::requireString, "slangShaderPath", bundle.slangShaderPath);
  fields.read(json::requireString, "cmakeProjectPath", bundle.cmakeProjectPath);
  fields.read(json::requireString, "manifestPath", bundle.manifestPath);
  fields.read(json::requireBool, "portableSimCoreVerified", bundle.portableSimCoreVerified);
  fields.read(json::requireDouble, "lunarCarryYards", bundle.lunarCarryYards);
  fields.read(json::requireDouble, "ostrinWeirGFLOPS", bundle.ostrinWeirGFLOPS);
  fields.read(json::requireInt64, "snapshotBytes", bundle.snapshotBytes);
  fields.read(json::requireBool, "snapshotExactRoundTrip", bundle.snapshotExactRoundTrip);
  return fields.finish(std::move(bundle));
}
