#pragma once

// The constant lists the dungeon world publishes: titles, store listing, trailer captions, game
// modes, realms and the realms' lighting. Each is built once and shared by every world.

#include <map>
#include <string>
#include <vector>

#include "engine/core/VistrelEnvironmentPalette.h"
#include "engine/core/VistrelHUDRecords.h"
#include "engine/core/VistrelLanguage.h"
#include "engine/core/VistrelLocalizedASCMetadata.h"
#include "engine/core/VistrelWorldProtocol.h"

namespace GloamholdCatalogs {

const std::map<VistrelLanguage, std::string>& displayTitles();
const std::vector<VistrelLocalizedASCMetadata>& ascMetadata();
// The trailer acts in act order.
const std::vector<VistrelTrailerActCaption>& trailerActCaptions();
const std::vector<VistrelModePreset>& modePresets();
const std::vector<std::string>& realmNames();
// One palette per realm, in the order of realmNames().
const std::vector<VistrelEnvironmentPalette>& realmPalettes();

}  // namespace GloamholdCatalogs
