#include "platform/foundation/Json.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonEncode, CompactKeepsInsertionOrder) {
  ordered_json value;
  value["zeta"] = 1;
  value["alpha"] = ordered_json::array({true, nullptr, "x"});
  value["mid"] = 2.5;
  EXPECT_EQ(platform::json::encodeCompact(value), R"({"zeta":1,"alpha":[true,null,"x"],"mid":2.5})");
}

TEST(JsonEncode, NonFiniteNumberFailsInsteadOfWritingNull) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    ordered_json nested = {{"outer", {{"inner", ordered_json::array({1, bad})}}}};
    EXPECT_FALSE(platform::json::encodeCompact(nested).has_value()) << bad;
    json sorted = {{"outer", {{"inner", json::array({1, bad})}}}};
    EXPECT_FALSE(platform::json::encodePrettySorted(sorted).has_value()) << bad;
  }
}

}  // namespace
