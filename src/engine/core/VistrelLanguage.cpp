#include "engine/core/VistrelLanguage.h"

#include <cstddef>

namespace {

struct LanguageRow {
  std::string_view rawValue;
  std::string_view shortBadge;
  std::string_view displayName;
  std::string_view speechLocaleID;
  std::string_view yourTurnWord;
  std::string_view partnerTurnWord;
  std::string_view rematchWord;
  std::string_view nextRealmWord;
};

// In the order of VistrelLanguages::allCases.
constexpr std::array<LanguageRow, 4> kRows{{
    {"en", "EN", "English", "en-US", "YOUR TURN", "PARTNER'S TURN", "Rematch (Turn by Turn)",
     "Next Vistrel Realm"},
    {"es", "ES", "Español", "es-MX", "TU TURNO", "TURNO DEL COMPAÑERO", "Revancha por Turnos",
     "Siguiente Escenario"},
    {"hi", "HI", "हिन्दी", "hi-IN", "आपकी बारी", "साथी की बारी", "फिर से खेलें", "अगला लोक"},
    {"pt-BR", "PT", "Português", "pt-BR", "SUA VEZ", "VEZ DO PARCEIRO", "Jogar Novamente", "Próximo Cenário"},
}};

// The index is not checked: a new enumerator needs its row at the same position, or this reads the
// wrong row or runs past the table.
const LanguageRow& row(VistrelLanguage language) { return kRows[static_cast<std::size_t>(language)]; }

// ASCII lowercase of the start of `text`, enough to compare a two-letter prefix.
bool startsWithLowercased(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    // Only the text is lowered, so `prefix` must already be lowercase: "ES-MX" matches "es".
    // Working on ASCII alone keeps the result independent of the process locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view rawValue(VistrelLanguage language) { return row(language).rawValue; }
std::string_view shortBadge(VistrelLanguage language) { return row(language).shortBadge; }
std::string_view displayName(VistrelLanguage language) { return row(language).displayName; }
std::string_view speechLocaleID(VistrelLanguage language) { return row(language).speechLocaleID; }
std::string_view yourTurnWord(VistrelLanguage language) { return row(language).yourTurnWord; }
std::string_view partnerTurnWord(VistrelLanguage language) { return row(language).partnerTurnWord; }
std::string_view rematchWord(VistrelLanguage language) { return row(language).rematchWord; }
std::string_view nextRealmWord(VistrelLanguage language) { return row(language).nextRealmWord; }

namespace VistrelLanguages {

std::optional<VistrelLanguage> fromRawValue(std::string_view raw) {
  for (VistrelLanguage language : allCases) {
    if (rawValue(language) == raw) return language;
  }
  return std::nullopt;
}

VistrelLanguage detectPreferred(std::span<const std::string> preferredLanguages) {
  // The user's order outranks the order of the tests below, and entries that match nothing are
  // skipped: "fr-FR", "pt-PT", "en-US" gives Portuguese.
  for (const std::string& entry : preferredLanguages) {
    if (startsWithLowercased(entry, "es")) return VistrelLanguage::spanish;
    if (startsWithLowercased(entry, "hi")) return VistrelLanguage::hindi;
    if (startsWithLowercased(entry, "pt")) return VistrelLanguage::portuguese;
    if (startsWithLowercased(entry, "en")) return VistrelLanguage::english;
  }
  return VistrelLanguage::english;
}

}  // namespace VistrelLanguages
