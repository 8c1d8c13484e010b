/*
 * Builds an ordered list of language identifiers from locale variables. Each candidate is
 * normalized first and only then compared with those already kept, so "es_MX.UTF-8" and "es_MX"
 * count as one.
 */
#include "platform/foundation/Languages.h"

#include <algorithm>

namespace platform {

std::optional<std::string> languageIdentifierFromLocale(std::string_view localeName) {
  // language[_territory][.codeset][@modifier]
  std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
  // Tested after the cut, so "C.UTF-8" is caught too, as is ".UTF-8", which leaves an empty name.
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  std::string identifier(name);
  std::replace(identifier.begin(), identifier.end(), '_', '-');
  return identifier;
}

std::vector<std::string> preferredLanguages(const Environment& environment) {
  std::vector<std::string> languages;
  auto add = [&languages](std::string_view localeName) {
    auto identifier = languageIdentifierFromLocale(localeName);
    if (identifier && std::find(languages.begin(), languages.end(), *identifier) == languages.end()) {
      languages.push_back(std::move(*identifier));
    }
  };
  auto value = [&environment](std::string_view name) -> std::string_view {
    auto it = environment.find(name);
    return it == environment.end() ? std::string_view() : std::string_view(it->second);
  };

  std::string_view list = value("LANGUAGE");
  while (!list.empty()) {
    const auto colon = list.find(':');
    add(list.substr(0, colon));
    // The last entry has no colon. Without this break, npos + 1 would wrap to 0 and the loop would
    // never end.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  for (std::string_view variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string_view locale = value(variable);
    if (!locale.empty()) {
      add(locale);
      // Stops at the first non-empty variable even if it names no language: LC_ALL=C hides
      // LANG=fr_FR.
      break;
    }
  }
  return languages;
}

std::vector<std::string> preferredLanguages() { return preferredLanguages(currentEnvironment()); }

}  // namespace platform
