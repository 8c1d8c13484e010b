#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Process.h"

namespace platform {

// The user's preferred UI languages, most preferred first, as BCP 47 style identifiers ("es-MX",
// "pt-BR", "en"). Read from the environment in gettext's order: every entry of the
// colon-separated LANGUAGE list, then the message locale, which is the first non-empty of
// LC_ALL, LC_MESSAGES and LANG. Unlike gettext, LANGUAGE counts even when the message locale is
// "C", since it is still the user's stated preference. Locale names lose their codeset and modifier
// ("es_MX.UTF-8" and "sr_RS@latin" give "es-MX" and "sr-RS"); "C", "POSIX" and their codeset forms
// ("C.UTF-8") name no language and are skipped; duplicates keep their first place. Empty when nothing names
// one.
std::vector<std::string> preferredLanguages(const Environment& environment);
std::vector<std::string> preferredLanguages();

// One POSIX locale name as a language identifier; nullopt for "C", "POSIX" and empty names.
std::optional<std::string> languageIdentifierFromLocale(std::string_view localeName);

}  // namespace platform
