/*
 * Feeds the platform's preferred-language list to the span overload, which does the matching.
 */
#include <string>
#include <vector>

#include "engine/core/VistrelLanguage.h"
#include "platform/foundation/Languages.h"

VistrelLanguage VistrelLanguages::detectPreferred() {
  const std::vector<std::string> preferred = platform::preferredLanguages();
  return detectPreferred(preferred);
}
