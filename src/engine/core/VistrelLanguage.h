#pragma once

// The engine's UI languages. Also the key of a world's per-language titles.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class VistrelLanguage { english, spanish, hindi, portuguese };

// The raw text value, which is also the language's identity ("en", "es", "hi", "pt-BR").
std::string_view rawValue(VistrelLanguage language);
// Two-letter badge of the language chips ("EN", "ES", "HI", "PT").
std::string_view shortBadge(VistrelLanguage language);
// The language's name in its own script.
std::string_view displayName(VistrelLanguage language);
// Locale of the speech voice ("en-US", "es-MX", "hi-IN", "pt-BR").
std::string_view speechLocaleID(VistrelLanguage language);
// The HUD words the engine itself shows. In a SharePlay session the partner's turn word marks a
// seat the other machine plays.
std::string_view yourTurnWord(VistrelLanguage language);
std::string_view partnerTurnWord(VistrelLanguage language);
std::string_view rematchWord(VistrelLanguage language);
std::string_view nextRealmWord(VistrelLanguage language);

// What would be static members of the language type.
namespace VistrelLanguages {

inline constexpr std::array<VistrelLanguage, 4> allCases{VistrelLanguage::english, VistrelLanguage::spanish,
                                                         VistrelLanguage::hindi, VistrelLanguage::portuguese};

// Exactly one of the four raw values gives its case; any other text (upper case, a bare "pt",
// another region) gives none.
std::optional<VistrelLanguage> fromRawValue(std::string_view raw);

// The first entry of `preferredLanguages` (BCP 47 identifiers, most preferred first) that starts,
// lowercased, with "es", "hi", "pt" or "en" picks its language; no match gives English.
VistrelLanguage detectPreferred(std::span<const std::string> preferredLanguages);

// The same over the system's preferred languages.
VistrelLanguage detectPreferred();

}  // namespace VistrelLanguages
