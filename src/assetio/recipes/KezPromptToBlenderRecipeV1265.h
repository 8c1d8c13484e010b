#pragma once

#include <string_view>

#include "assetio/recipes/KezBlenderAssetRecipeV1265.h"

// Turns a short text prompt into a Blender block-out recipe for one of three fixed archetypes,
// chosen by keywords of the lower-cased prompt: "bodega", "storefront", "shop" or "pharmacy" give
// the storefront (tested first), "boss", "crawler", "titan" or "zombie" the bio-horror boss, and
// anything else the street barricade. Pure, synchronous, callable from any thread; never fails.
namespace KezPromptToBlenderRecipeV1265 {

// The emitted script works in the recipe's Y-up coordinates and maps them to Blender's Z-up ones
// by a quarter turn about X: recipe (x, y, z) lands at Blender (x, -z, y), so the scene keeps its
// handedness (front faces stay front). The prompt appears in the script only inside its one comment
// line, with line breaks and NUL bytes blanked, ill-formed UTF-8 replaced, and a blank put after
// "coding" before ':' or '=' so that Python never takes the line for an encoding declaration.
KezBlenderAssetRecipeV1265 compileRecipe(std::string_view from);

}  // namespace KezPromptToBlenderRecipeV1265
