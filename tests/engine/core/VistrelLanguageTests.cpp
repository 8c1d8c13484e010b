#include "engine/core/VistrelLanguage.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct DetectCase {
  // Becomes the suffix of the generated test name, so googletest needs it to be unique within the
  // list and made of letters, digits and underscores.
  const char* name;
  std::vector<std::string> preferred;
  VistrelLanguage expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectPreferred : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectPreferred, PicksFirstSupportedEntry) {
  const DetectCase& c = GetParam();
  EXPECT_EQ(VistrelLanguages::detectPreferred(c.preferred), c.expected);
}

// List order decides, not a ranking of languages: "es-419" wins in third place because "fr" and
// "de" map to nothing. Case and whatever follows the two letters are ignored, so "eS_mx" is
// Spanish. Entries shorter than two letters are passed over without ending the search.
INSTANTIATE_TEST_SUITE_P(
    Lists, DetectPreferred,
    ::testing::Values(
        DetectCase{"UnsupportedSkipped", {"fr-FR", "de-DE", "es-419"}, VistrelLanguage::spanish},
        DetectCase{"EnglishAheadWins", {"en-GB", "es-ES"}, VistrelLanguage::english},
        DetectCase{"EmptyIsEnglish", {}, VistrelLanguage::english},
        DetectCase{"NothingSupportedIsEnglish", {"fr", "ja-JP", "zh-Hans"}, VistrelLanguage::english},
        DetectCase{"UpperCasePortuguese", {"PT-pt"}, VistrelLanguage::portuguese},
        DetectCase{"AnyPortugueseVariant", {"pt"}, VistrelLanguage::portuguese},
        DetectCase{"Hindi", {"de", "hi-IN", "en"}, VistrelLanguage::hindi},
        DetectCase{"MixedCaseSpanish", {"eS_mx"}, VistrelLanguage::spanish},
        // Prefixes are compared on the first two letters only.
        DetectCase{"PrefixOnly", {"english"}, VistrelLanguage::english},
        DetectCase{"ShortAndEmptyEntriesSkipped", {"", "e", "h", "hi"}, VistrelLanguage::hindi}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored codes are matched whole and with case, unlike the loose matching of detectPreferred: "pt"
// is detected as Portuguese but is not a raw value, since that one is "pt-BR".
TEST(VistrelLanguage, RawValuesRoundTripExactly) {
  for (VistrelLanguage language : VistrelLanguages::allCases) {
    EXPECT_EQ(VistrelLanguages::fromRawValue(rawValue(language)), language) << rawValue(language);
  }
  for (const char* text : {"EN", "pt", "pt-br", "PT-BR", "en-US", "es-MX", "", " en", "hi "}) {
    EXPECT_EQ(VistrelLanguages::fromRawValue(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(VistrelLanguage, TableRowsInCaseOrder) {
  struct Row {
    std::string_view raw, badge, name, locale, turn, rematch, next;
  };
  const Row rows[] = {
      {"en", "EN", "English", "en-US", "YOUR TURN", "Rematch (Turn by Turn)", "Next Vistrel Realm"},
      {"es", "ES", "Español", "es-MX", "TU TURNO", "Revancha por Turnos", "Siguiente Escenario"},
      {"hi", "HI", "हिन्दी", "hi-IN", "आपकी बारी", "फिर से खेलें", "अगला लोक"},
      {"pt-BR", "PT", "Português", "pt-BR", "SUA VEZ", "Jogar Novamente", "Próximo Cenário"},
  };
  // The loop below indexes four entries, so a wrong size has to stop the test here. Reordering
  // allCases breaks the pairing with rows.
  ASSERT_EQ(VistrelLanguages::allCases.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const VistrelLanguage language = VistrelLanguages::allCases[i];
    EXPECT_EQ(rawValue(language), rows[i].raw);
    EXPECT_EQ(shortBadge(language), rows[i].badge);
    EXPECT_EQ(displayName(language), rows[i].name);
    EXPECT_EQ(speechLocaleID(language), rows[i].locale);
    EXPECT_EQ(yourTurnWord(language), rows[i].turn);
    EXPECT_EQ(rematchWord(language), rows[i].rematch);
    EXPECT_EQ(nextRealmWord(language), rows[i].next);
  }
}

}  // namespace

namespace {

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive the object; string
  // literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // An empty optional means the variable was not set at all, which differs from being set to an
    // empty string, so it is removed again.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VistrelLanguage, DetectsFromTheSystemLanguageList) {
  // French is unsupported, so pt_PT is the first match and beats the later en. The German LC_ALL
  // could not produce Portuguese, which shows that the LANGUAGE list was read.
  ScopedEnv language("LANGUAGE", "fr_FR:pt_PT:en");
  ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(VistrelLanguages::detectPreferred(), VistrelLanguage::portuguese);
}

}  // namespace
