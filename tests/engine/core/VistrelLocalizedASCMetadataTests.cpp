/*
 * Checks that a catalog of localized store texts survives being written to text and read back.
 * encodeCatalog turns the rows into JSON or gives nothing when a string cannot be written, and
 * decodeCatalog rebuilds equal rows or reports an error. Single rows take the same trip through
 * toJSON and fromJSON, where a missing key is an error and not a default.
 */
#include "engine/core/VistrelLocalizedASCMetadata.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"

namespace {

// The first description holds line breaks, quotes and a final backslash, which JSON must escape,
// and the second row holds Devanagari text.
std::vector<VistrelLocalizedASCMetadata> sampleCatalog() {
  return {
      {"en-US", "Gloamhold", "Torchlit dungeon", "dungeon,dice,co-op", "Roll the dice.",
       "Line one.\n• Brass doors\n• \"Quoted\" relics\\"},
      {"hi", "ग्लूमहोल्ड", "मशाल की रोशनी", "कालकोठरी,पासा", "पासा फेंको।", "पंक्ति एक।\n• पीतल के दरवाज़े"},
  };
}

TEST(LocalizedASCMetadata, CatalogFileRoundTripsWithSortedKeysInCatalogOrder) {
  const auto catalog = sampleCatalog();
  const auto text = VistrelLocalizedASCMetadata::encodeCatalog(catalog);
  ASSERT_TRUE(text.has_value());
  // Keys are sorted inside each object; the rows keep catalog order.
  const auto appName = text->find("\"appName\"");
  // find returns the first occurrence, so these positions come from the first row and compare keys
  // within one object.
  const auto description = text->find("\"description\"");
  const auto subtitle = text->find("\"subtitle\"");
  EXPECT_LT(appName, description);
  EXPECT_LT(description, subtitle);
  EXPECT_LT(text->find("en-US"), text->find("\"hi\""));

  auto decoded = VistrelLocalizedASCMetadata::decodeCatalog(*text);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded.value(), catalog);
}

TEST(LocalizedASCMetadata, DecodingRequiresEveryKey) {
  nlohmann::json row(sampleCatalog()[0].toJSON());
  row.erase("promotionalText");
  auto decoded = VistrelLocalizedASCMetadata::fromJSON(row);
  ASSERT_FALSE(decoded.ok());
  // The message must name the absent key, so that a broken catalog can be traced to its field.
  EXPECT_NE(decoded.error().message.find("promotionalText"), std::string::npos);
  EXPECT_FALSE(VistrelLocalizedASCMetadata::decodeCatalog(R"({"localeCode":"en-US"})").ok());
}

TEST(LocalizedASCMetadata, TextThatIsNotUtf8IsNotWritten) {
  auto catalog = sampleCatalog();
  // The byte 0xFF cannot occur in UTF-8. One bad string makes the whole catalog fail, even though
  // the second row is still valid. The space after the escape matters: a following "b" would be
  // read as another hex digit.
  catalog[0].description = std::string("bad \xff byte");
  EXPECT_FALSE(VistrelLocalizedASCMetadata::encodeCatalog(catalog).has_value());
}

}  // namespace
