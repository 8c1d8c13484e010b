#pragma once

// Built-in settings of the dungeon world.

#include <string_view>

namespace GloamholdSettings {

// Last vault folder the mesh vault tries (and its answer when no folder exists): where a
// developer's build of the resources usually lands.
inline constexpr std::string_view kFallbackAbsoluteVaultPath =
    "/usr/local/share/gloamhold/resources/GloamholdVault";

}  // namespace GloamholdSettings
