/*
 * Supplies the fixed lists that the HUD, the store listing and the renderer draw on, as constant
 * references to function-local statics filled on first call. The mode presets are not written here
 * but copied out of the GloamholdModes table, so a mode is edited in one place. Realm names and
 * palettes are separate lists tied only by position, and GloamholdWorld::activeEnvironment() picks
 * a palette by realm index. The references stay valid until the program ends, so callers may keep
 * them.
 */
#include "game/GloamholdCatalogs.h"

#include "game/GloamholdModes.h"

namespace GloamholdCatalogs {
namespace {

// The mixed-case titles serve the store rows, while the display titles spell Spanish and
// Portuguese again in capitals. Hindi has no letter case and uses one constant for both. A renamed
// title therefore has to be changed in two places for Spanish and Portuguese.
constexpr const char* kSpanishTitle = "Bastión del Ocaso";
constexpr const char* kHindiTitle = "ग्लोमहोल्ड";
constexpr const char* kPortugueseTitle = "Bastião do Ocaso";

// Neighbouring literals are joined with nothing between them, so each piece that breaks inside a
// sentence carries its own trailing space. The pairs of newlines set the paragraphs apart.
constexpr const char* kEnglishDescription =
    "Gloamhold brings painted-miniature dungeon crawling to a torch-lit 3D tabletop that you can orbit, zoom "
    "and flip at will.\n\n"
    "• LIVING MINIATURE KEEP: Flickering sconces, swinging brass doors, glowing rune shrines and "
    "hand-sculpted "
    "figures fill all four stone chambers.\n\n"
    "• 2P COUCH CO-OP OR HEROES VS OVERLORD: Team up on one Mac or over SharePlay, or let a friend command "
    "the "
    "Cinder Wyrm's legion across all four chambers.\n\n"
    "• TACTILE 3D COMBAT DICE: Roll physical pip dice that tumble across the carved tray, unleash hero "
    "abilities and claim gilded chest relics together.";

// Six colours follow the direction and four plain numbers end the list, all passed by position.
// The compiler cannot notice two swapped values of the same type, so check the order when adding a
// realm.
VistrelEnvironmentPalette palette(float3 sunDirection, float3 sunRadiance, float3 skyZenith,
                                  float3 skyHorizon, float3 waterDeepTint, float3 tableInnerTint,
                                  float3 tableOuterTint, float starlightFactor, float lavaFactor,
                                  float exposure, float godRayStrength) {
  VistrelEnvironmentPalette p;
  // Normalising here lets a row give the sun direction as any non-zero vector, without working out
  // its length.
  p.sunDirection = normalize(sunDirection);
  p.sunRadiance = sunRadiance;
  p.skyZenith = skyZenith;
  p.skyHorizon = skyHorizon;
  p.waterDeepTint = waterDeepTint;
  p.tableInnerTint = tableInnerTint;
  p.tableOuterTint = tableOuterTint;
  // Water level and mist density are set here and not passed in, so they are the same in every
  // realm.
  p.waterLevelY = -0.18f;
  p.starlightFactor = starlightFactor;
  p.lavaFactor = lavaFactor;
  p.exposure = exposure;
  p.godRayStrength = godRayStrength;
  p.mistDensity = 0.014f;
  return p;
}

}  // namespace

// Keyed by language with no fallback entry: a language added to the enum has no title until it
// gets a row here.
const std::map<VistrelLanguage, std::string>& displayTitles() {
  static const std::map<VistrelLanguage, std::string> titles{
      {VistrelLanguage::english, "GLOAMHOLD"},
      {VistrelLanguage::spanish, "BASTIÓN DEL OCASO"},
      {VistrelLanguage::hindi, kHindiTitle},
      {VistrelLanguage::portuguese, "BASTIÃO DO OCASO"},
  };
  return titles;
}

const std::vector<VistrelLocalizedASCMetadata>& ascMetadata() {
  // The titles built from a constant are wrapped in std::string first, because two C strings
  // cannot be joined with +. The constant keeps the listing's name the same as the title declared
  // above.
  static const std::vector<VistrelLocalizedASCMetadata> rows{
      {"en-US", "Gloamhold: 3D Dungeon Tabletop", "2P Co-Op & Overlord Miniatures",
       "dungeon,crawler,board,game,miniatures,rpg,dice,tactical,2 player,coop,shareplay,dragon,tabletop,3d",
       "Breach brass doors, roll carved 3D combat dice, loot gilded chests, and slay the Cinder Wyrm "
       "together in "
       "2-player Couch Co-Op or SharePlay!",
       kEnglishDescription},
      {"es-MX", std::string(kSpanishTitle) + ": Calabozo 3D", "Miniaturas y Dados para 2",
       "calabozo,mazmorra,miniaturas,rol,dados,estrategia,2 jugadores,cooperativo,dragon,mesa,3d",
       "¡Abre puertas de bronce, lanza dados 3D de combate y derrota al Dragón de Ceniza en cooperativo o "
       "duelo!",
       "Explora 4 cámaras iluminadas por antorchas con Paladín, Maga y Arquero en cooperativo local o "
       "SharePlay."},
      {"hi", std::string(kHindiTitle) + ": 3D डंजन बोर्ड", "2-खिलाड़ी को-ऑप और ड्रैगन युद्ध",
       "डंजन,बोर्ड गेम,आरपीजी,पासा,रणनीति,2 खिलाड़ी,ड्रैगन,परिवार,ऑफ़लाइन,3d",
       "मशालों से रोशन 3D किले के दरवाज़े खोलें, युद्ध पासे फेंकें और सिंडर ड्रैगन को हराएँ!",
       "पैलाडिन, मेज और रेंजर मिनिएचर के साथ 2-खिलाड़ी को-ऑप या ओवरलॉर्ड मोड में खेलें।"},
      {"pt-BR", std::string(kPortugueseTitle) + ": Masmorra 3D", "Miniaturas Co-Op e Duelo 2P",
       "masmorra,rpg,tabuleiro,miniaturas,dados,tatico,2 jogadores,cooperativo,dragao,shareplay,3d",
       "Abra portões de bronze, role dados 3D de combate e derrote o Dragão das Cinzas em Co-Op ou Duelo!",
       "Aventura tática de miniaturas 3D para 1 ou 2 jogadores no mesmo aparelho ou via FaceTime SharePlay."},
  };
  return rows;
}

const std::vector<VistrelTrailerActCaption>& trailerActCaptions() {
  static const std::vector<VistrelTrailerActCaption> captions{
      {"TORCHLIT 3D MINIATURE DUNGEON", "Swinging Brass Doors · Flickering Sconces · Sculpted Heroes"},
      {"BREACH 4 SEALED KEEP CHAMBERS", "Loot Gilded Relic Chests & Channel Starfire Rune Shrines"},
      {"ROLL 3D COMBAT DICE FOR CRITICALS", "Paladin Aegis · Mage Chain Bolt · Ranger Piercing Volley"},
      {"2P COUCH CO-OP OR OVERLORD DUEL!", "Slay the Cinder Wyrm Together · SharePlay · Zero Ads"},
  };
  return captions;
}

const std::vector<VistrelModePreset>& modePresets() {
  // The lambda is called on the spot, which lets a loop fill the vector and still leaves it const.
  // It runs once, on the first call.
  static const std::vector<VistrelModePreset> presets = [] {
    std::vector<VistrelModePreset> made;
    // Copies the presets in table order, so a preset's position here is also its mode id.
    for (const GloamholdModeRules& mode : GloamholdModes::all()) made.push_back(mode.preset);
    return made;
  }();
  return presets;
}

// The position in this list is the realm index. A realm added, removed or moved here needs the
// same change in realmPalettes().
const std::vector<std::string>& realmNames() {
  static const std::vector<std::string> names{"Clerestory Torchkeep", "Arcane Sapphire Vault",
                                              "Molten Cinder Sanctum", "Golden Reliquary Hall"};
  return names;
}

// Only the second row has starlight and only the third has lava glow; the other rows leave both at
// zero. The number of rows also sets where activeEnvironment() wraps: with four, realm 5 shows the
// second palette.
const std::vector<VistrelEnvironmentPalette>& realmPalettes() {
  static const std::vector<VistrelEnvironmentPalette> palettes{
      palette({0.42f, 0.7f, -0.58f}, {1.5f, 1.28f, 0.92f}, {0.16f, 0.28f, 0.42f}, {0.66f, 0.62f, 0.54f},
              {0.06f, 0.22f, 0.28f}, {0.34f, 0.22f, 0.15f}, {0.16f, 0.2f, 0.2f}, 0.0f, 0.0f, 1.16f, 0.44f),
      palette({-0.38f, 0.72f, -0.58f}, {1.28f, 1.42f, 1.65f}, {0.12f, 0.24f, 0.46f}, {0.38f, 0.58f, 0.76f},
              {0.05f, 0.22f, 0.38f}, {0.28f, 0.24f, 0.32f}, {0.14f, 0.18f, 0.28f}, 0.65f, 0.0f, 1.2f, 0.42f),
      palette({0.46f, 0.66f, -0.6f}, {1.62f, 1.18f, 0.76f}, {0.24f, 0.18f, 0.28f}, {0.82f, 0.46f, 0.28f},
              {0.32f, 0.12f, 0.08f}, {0.34f, 0.22f, 0.18f}, {0.2f, 0.14f, 0.14f}, 0.0f, 0.65f, 1.18f, 0.46f),
      palette({0.36f, 0.74f, -0.56f}, {1.55f, 1.4f, 1.05f}, {0.18f, 0.32f, 0.44f}, {0.74f, 0.72f, 0.62f},
              {0.08f, 0.26f, 0.3f}, {0.42f, 0.3f, 0.18f}, {0.24f, 0.22f, 0.18f}, 0.0f, 0.0f, 1.12f, 0.38f),
  };
  return palettes;
}

}  // namespace GloamholdCatalogs
