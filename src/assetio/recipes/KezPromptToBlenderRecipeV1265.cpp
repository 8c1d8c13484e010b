/*
 * Compiles a prompt into a Python script by choosing a fixed archetype and joining text pieces
 * around it. The prompt takes two paths: a lower-cased copy selects the archetype, and a cleaned
 * copy becomes a comment in the script. The pieces depend on their order, because the preamble
 * defines add_box and clears the scene before the archetype's block adds its boxes. The ready line
 * comes last, so it is printed after the building steps have run.
 */
#include "assetio/recipes/KezPromptToBlenderRecipeV1265.h"

#include <array>
#include <string>

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Unicode.h"

namespace KezPromptToBlenderRecipeV1265 {
namespace {

// The views point at string literals, so they stay valid for the whole run and can be copied
// freely.
struct Archetype {
  std::string_view name;
  std::string_view assetStem;
  std::int64_t triangleBudget;
  // The archetype's block of the script: a comment naming the asset, then its boxes.
  std::string_view block;
};

constexpr Archetype kStorefront{
    "walkin_nyc_storefront", "Arch_PromptBodega_V1265", 2400,
    "# Grounded NYC Corner Bodega w/ open doorway, awning & flickering neon header\n"
    "add_box(\"wall_L\", (-3.2, 2.2, 0.0), (1.4, 4.4, 6.2), (0.36, 0.26, 0.22), rough=0.82)\n"
    "add_box(\"wall_R\", (3.2, 2.2, 0.0), (1.4, 4.4, 6.2), (0.36, 0.26, 0.22), rough=0.82)\n"
    "add_box(\"header\", (0.0, 3.8, 0.0), (7.8, 1.4, 6.4), (0.24, 0.24, 0.27), rough=0.72)\n"
    "add_box(\"awning\", (0.0, 3.2, 3.5), (7.4, 0.35, 1.4), (0.86, 0.14, 0.16), rough=0.55)\n"
    "add_box(\"neon_sign\", (0.0, 3.9, 3.35), (4.6, 0.55, 0.16), (0.12, 0.94, 1.0), rough=0.2, em=True)\n"};

constexpr Archetype kBioHorrorBoss{
    "bio_horror_boss", "Hero_PromptBioCrawler_V1265", 4800,
    "# Armored 6-Limb Subway Bio-Crawler Boss w/ Glowing Acid Sacs (Exact Y=0.00 Grounding!)\n"
    "add_box(\"thorax\", (0.0, 1.25, 0.0), (1.6, 0.95, 2.2), (0.20, 0.24, 0.19), rough=0.62)\n"
    "add_box(\"acid_sac_L\", (-0.65, 1.55, -0.35), (0.55, 0.55, 0.75), (0.36, 1.0, 0.18), rough=0.18, "
    "em=True)\n"
    "add_box(\"acid_sac_R\", (0.65, 1.55, -0.35), (0.55, 0.55, 0.75), (0.36, 1.0, 0.18), rough=0.18, "
    "em=True)\n"
    "for sx in (-1.1, 1.1):\n"
    "    for sz in (-0.85, 0.0, 0.85):\n"
    "        add_box(\"leg_\" + str(sx) + \"_\" + str(sz), (sx, 0.55, sz), (0.24, 1.1, 0.24), (0.14, 0.16, "
    "0.18), "
    "rough=0.45, metal=0.6)\n"};

// Also the fallback when no keyword matches. The base, centred at 0.45 and 0.90 high, spans 0 to
// 0.90; the bar and the lamp sit above it.
constexpr Archetype kStreetBarricade{
    "tactical_street_barricade", "Prop_PromptBarricade_V1265", 1200,
    "# Rain-Weathered ConEd Concrete Barricade + Amber Strobe Beacon (Exact Y=0.00!)\n"
    "add_box(\"jersey_base\", (0.0, 0.45, 0.0), (3.2, 0.90, 0.72), (0.42, 0.44, 0.46), rough=0.88)\n"
    "add_box(\"hazard_bar\", (0.0, 1.05, 0.0), (3.0, 0.22, 0.18), (0.94, 0.62, 0.10), rough=0.42)\n"
    "add_box(\"strobe_lamp\", (1.2, 1.32, 0.0), (0.24, 0.28, 0.24), (1.0, 0.48, 0.08), rough=0.15, "
    "em=True)\n"};

// Keywords must be lower case, as they are compared with the lower-cased prompt.
constexpr std::array<std::string_view, 4> kStorefrontKeywords = {"bodega", "storefront", "shop", "pharmacy"};
constexpr std::array<std::string_view, 4> kBossKeywords = {"boss", "crawler", "titan", "zombie"};

// Everything between the header comments and the archetype's block.
constexpr std::string_view kPreamble =
    "import bpy, math\n"
    "\n"
    "def clear_scene():\n"
    "    bpy.ops.wm.read_factory_settings(use_empty=True)\n"
    "\n"
    "def add_box(name, loc, dim, rgb, rough=0.6, metal=0.1, em=False):\n"
    "    # Recipe coordinates are Y-up, Blender's are Z-up. A quarter turn about X takes (x, y, z) to\n"
    "    # (x, -z, y), keeping the model's handedness; the extents only trade places.\n"
    "    bpy.ops.mesh.primitive_cube_add(size=1.0, location=(loc[0], -loc[2], loc[1]))\n"
    "    obj = bpy.context.active_object\n"
    "    obj.name = name\n"
    "    obj.scale = (dim[0], dim[2], dim[1])\n"
    "    bpy.ops.object.transform_apply(location=False, rotation=False, scale=True)\n"
    "    mat = bpy.data.materials.new(name=name + \"_mat\")\n"
    "    mat.use_nodes = True\n"
    "    bsdf = mat.node_tree.nodes.get(\"Principled BSDF\")\n"
    "    if bsdf is not None:\n"
    "        bsdf.inputs[\"Base Color\"].default_value = (rgb[0], rgb[1], rgb[2], 1.0)\n"
    "        bsdf.inputs[\"Roughness\"].default_value = rough\n"
    "        bsdf.inputs[\"Metallic\"].default_value = metal\n"
    "        if em:\n"
    "            # Blender 4 renamed the emission colour input.\n"
    "            emission = \"Emission Color\" if \"Emission Color\" in bsdf.inputs else \"Emission\"\n"
    "            bsdf.inputs[emission].default_value = (rgb[0], rgb[1], rgb[2], 1.0)\n"
    "            bsdf.inputs[\"Emission Strength\"].default_value = 4.0\n"
    "    obj.data.materials.append(mat)\n"
    "    return obj\n"
    "\n"
    "clear_scene()\n";

// Matches substrings, not whole words: "workshop" contains "shop" and "embossed" contains "boss".
// An empty text matches none of the keywords used here.
template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& keywords) {
  for (std::string_view keyword : keywords) {
    if (text.find(keyword) != std::string_view::npos) return true;
  }
  return false;
}

// The order of the tests settles prompts that match both lists: "zombie in a shop" gives the
// storefront. The returned reference is to a constant, so it does not depend on the local lowered
// text.
const Archetype& archetypeFor(std::string_view prompt) {
  const std::string lowered = platform::unicode::lowercased(prompt);
  if (containsAny(lowered, kStorefrontKeywords)) return kStorefront;
  if (containsAny(lowered, kBossKeywords)) return kBioHorrorBoss;
  return kStreetBarricade;
}

// The prompt as it may stand in the script's second line: a single line of valid UTF-8 (Python
// refuses anything else), without NUL bytes (Python refuses those too), and never read by Python
// as the file's encoding declaration, which it looks for in the first two lines.
std::string promptCommentText(std::string_view prompt) {
  // Repair comes first, so the rest works on valid UTF-8. Replacing single bytes cannot split a
  // character, because these three values never occur inside a multi-byte sequence. A CR LF pair
  // becomes two blanks.
  std::string text = platform::unicode::repairUtf8(prompt);
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  // Python recognises a declaration only when ':' or '=' directly follows the word, so
  // "coding:utf-8" becomes "coding :utf-8". The search resumes behind each hit, which handles
  // repeated words and always ends.
  constexpr std::string_view kDeclarationWord = "coding";
  for (std::size_t at = text.find(kDeclarationWord); at != std::string::npos;
       at = text.find(kDeclarationWord, at + kDeclarationWord.size())) {
    const std::size_t next = at + kDeclarationWord.size();
    // The bounds test covers a prompt that ends in the word; the line break added by compileRecipe
    // then follows it.
    if (next < text.size() && (text[next] == ':' || text[next] == '=')) text.insert(next, 1, ' ');
  }
  return text;
}

}  // namespace

// Both the script and the recipe fields are filled from the one chosen archetype, so the budget
// and stem named in the script agree with those in the recipe.
KezBlenderAssetRecipeV1265 compileRecipe(std::string_view from) {
  const Archetype& archetype = archetypeFor(from);
  std::string script;
  script += "# Auto-Generated by VornhollowKez v1265 Prompt-to-Blender Recipe Compiler ($0 Cloud)\n";
  // The cleaned text has no line break, so the newline added here is what ends the comment and
  // keeps prompt text from running as Python.
  script += "# Prompt: " + promptCommentText(from) + "\n";
  script += "# Style Bible: Exact Y=0.000 Grounding | VHMS v2 Multi-Material Meshlets | Triangle Budget <= " +
            platform::formatDecimalInt(archetype.triangleBudget) + "\n";
  script += kPreamble;
  script += archetype.block;
  // The stem goes into a Python string literal unescaped, so a new archetype's stem must contain
  // no quotes or backslashes. The script ends without a newline.
  script += "print(\"RECIPE_READY:" + std::string(archetype.assetStem) + "\")";

  KezBlenderAssetRecipeV1265 recipe;
  // The recipe keeps the raw prompt, line breaks and ill-formed bytes included, so it can differ
  // from the comment in the script.
  recipe.prompt = std::string(from);
  recipe.assetStem = std::string(archetype.assetStem);
  recipe.archetype = std::string(archetype.name);
  recipe.targetTriangleBudget = archetype.triangleBudget;
  // A constant, not a measurement; the grounding itself rests on the numbers in the archetype
  // blocks.
  recipe.groundedY0Enforced = true;
  recipe.blenderPythonScript = std::move(script);
  return recipe;
}

}  // namespace KezPromptToBlenderRecipeV1265
