/*
 * Checks how locale variables become a list of language identifiers in order of preference. The
 * environment is passed in as a map, so the tests do not depend on the machine's own settings.
 */
#include "platform/foundation/Languages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Languages = std::vector<std::string>;

TEST(Languages, FromTheEnvironment) {
  struct Case {
    platform::Environment environment;
    Languages expected;
  };
  // In the row with both variables, the LANGUAGE entries come first and LANG is added at the end:
  // en_GB.UTF-8 loses its encoding and becomes en-GB. An empty LC_ALL counts as unset, so
  // LC_MESSAGES decides there, whereas a C value does decide and yields no language.
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "es_MX.UTF-8"}}, {"es-MX"}},
      {{{"LANG", "C"}}, {}},
      {{{"LANG", "POSIX"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "fr_FR:de:es_419"}}, {"fr-FR", "de", "es-419", "en-GB"}},
      {{{"LANGUAGE", "pt_BR::hi_IN:pt_BR"}}, {"pt-BR", "hi-IN"}},  // empty entries and repeats drop out
      {{{"LC_ALL", "hi_IN.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, {"hi-IN"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE@euro"}, {"LANG", "en_US"}}, {"de-DE"}},
      {{{"LC_MESSAGES", "C"}, {"LANG", "en_US"}}, {}},  // the first set variable decides, as for gettext
      {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {{{"LC_NUMERIC", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR"}}, {}},  // other categories say nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::preferredLanguages(c.environment), c.expected)
        << "LANG=" << (c.environment.count("LANG") ? c.environment.at("LANG") : "-");
  }
}

TEST(Languages, LocaleNames) {
  EXPECT_EQ(platform::languageIdentifierFromLocale("es_MX.UTF-8"), "es-MX");
  EXPECT_EQ(platform::languageIdentifierFromLocale("PT_pt"), "PT-pt");  // case is kept; callers lowercase
  EXPECT_FALSE(platform::languageIdentifierFromLocale("").has_value());
  // Cutting at the dot leaves no language, so the answer is empty instead of an empty identifier.
  EXPECT_FALSE(platform::languageIdentifierFromLocale(".UTF-8").has_value());
}

}  // namespace
