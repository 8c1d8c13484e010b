/*
 * Checks how a thermal state is derived from a folder tree laid out like the Linux thermal class
 * in sysfs. addZone writes one zone's temperature and trip points as small text files below a
 * temporary root, and readThermalState is then pointed at that root. Each zone is measured against
 * its own trips, and the worst zone gives the result. Zones that can't be judged count for
 * nothing, so a tree without a usable one reads as nominal.
 */
#include "platform/foundation/Thermal.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace {

using foundation_test::TempFolder;
using platform::ThermalState;

// One threshold of a zone, in thousandths of a degree Celsius: 90000 is 90 °C.
struct Trip {
  const char* type;
  long long milliC;
};

void addZone(const std::filesystem::path& root, int index, const char* temp, const std::vector<Trip>& trips) {
  const auto zone = root / ("thermal_zone" + std::to_string(index));
  std::filesystem::create_directories(zone);
  // A null temperature leaves the file out altogether. Taking text instead of a number lets a test
  // write an unreadable reading.
  if (temp != nullptr) std::ofstream(zone / "temp") << temp << "\n";
  // The type and temperature files of one trip are paired by the index in their names, counted
  // from 0.
  for (std::size_t i = 0; i < trips.size(); ++i) {
    std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_type")) << trips[i].type << "\n";
    std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_temp")) << trips[i].milliC << "\n";
  }
}

// A laptop processor zone: fan at 60 °C, throttling at 90 °C, shutdown at 105 °C.
const std::vector<Trip> kCpuTrips = {{"active", 60000}, {"passive", 90000}, {"critical", 105000}};

TEST(Thermal, OneZoneAgainstItsTripPoints) {
  struct Case {
    const char* temp;
    ThermalState expected;
  };
  // A trip counts as reached at exactly its own temperature: 59999 is still nominal and 60000 is
  // fair.
  const Case cases[] = {
      {"45000", ThermalState::nominal},   {"59999", ThermalState::nominal}, {"60000", ThermalState::fair},
      {"89999", ThermalState::fair},      {"90000", ThermalState::serious}, {"104999", ThermalState::serious},
      {"105000", ThermalState::critical},
  };
  for (const Case& c : cases) {
    // A fresh root for each case keeps the previous case's zone from taking part.
    TempFolder root;
    addZone(root.path(), 0, c.temp, kCpuTrips);
    EXPECT_EQ(platform::readThermalState(root.path()), c.expected) << c.temp;
  }
}

TEST(Thermal, WithoutAnActiveTripFairStartsTenDegreesBelowThrottling) {
  TempFolder root;
  // With no active trip the limit for fair is 90000 - 10000 = 80000, so 79000 stays nominal and
  // 80000 below is fair.
  addZone(root.path(), 0, "79000", {{"passive", 90000}, {"hot", 100000}});
  EXPECT_EQ(platform::readThermalState(root.path()), ThermalState::nominal);
  TempFolder warmer;
  addZone(warmer.path(), 0, "80000", {{"passive", 90000}, {"hot", 100000}});
  EXPECT_EQ(platform::readThermalState(warmer.path()), ThermalState::fair);
  TempFolder hot;
  addZone(hot.path(), 0, "100000", {{"passive", 90000}, {"hot", 100000}});
  // A "hot" trip ranks as high as a "critical" one, so reaching 100000 gives critical, not
  // serious.
  EXPECT_EQ(platform::readThermalState(hot.path()), ThermalState::critical);
}

TEST(Thermal, TheMostPressedZoneDecides) {
  TempFolder root;
  addZone(root.path(), 0, "40000", kCpuTrips);
  // Alone, the zones would read nominal, serious and fair. The worst is in the middle, so taking
  // the first or the last zone would fail.
  addZone(root.path(), 1, "95000", kCpuTrips);
  addZone(root.path(), 2, "70000", kCpuTrips);
  EXPECT_EQ(platform::readThermalState(root.path()), ThermalState::serious);
}

TEST(Thermal, NoUsableSensorMeansNominal) {
  TempFolder empty;
  EXPECT_EQ(platform::readThermalState(empty.path()), ThermalState::nominal);
  EXPECT_EQ(platform::readThermalState(empty / "missing"), ThermalState::nominal);

  TempFolder useless;
  addZone(useless.path(), 0, "150000", {});                                       // no trip points
  addZone(useless.path(), 1, nullptr, kCpuTrips);                                 // no temperature
  addZone(useless.path(), 2, "garbage", kCpuTrips);                               // unreadable temperature
  // Trips at or below zero must be skipped; compared as they are, 150000 would be above both and
  // the zone would read as critical.
  addZone(useless.path(), 3, "150000", {{"critical", 0}, {"passive", -273200}});  // disabled trips
  // A cooling device sits beside the zones in the same folder and must not be taken for one.
  std::filesystem::create_directories(useless / "cooling_device0");
  EXPECT_EQ(platform::readThermalState(useless.path()), ThermalState::nominal);
}

TEST(Thermal, ThisMachineGivesAState) {
  // The state depends on the machine, so the test only asks that its text can be turned back into
  // a state.
  const ThermalState state = platform::currentThermalState();
  EXPECT_TRUE(platform::thermalStateFromText(platform::thermalStateText(state)).has_value());
}

TEST(Thermal, Texts) {
  EXPECT_EQ(platform::thermalStateText(ThermalState::nominal), "nominal");
  EXPECT_EQ(platform::thermalStateText(ThermalState::fair), "fair");
  EXPECT_EQ(platform::thermalStateText(ThermalState::serious), "serious");
  EXPECT_EQ(platform::thermalStateText(ThermalState::critical), "critical");
  EXPECT_EQ(platform::thermalStateFromText("serious"), ThermalState::serious);
  // The match is case-sensitive, and a text that names no state gives no value instead of falling
  // back to nominal.
  EXPECT_FALSE(platform::thermalStateFromText("Fair").has_value());
  EXPECT_FALSE(platform::thermalStateFromText("unknown").has_value());
}

}  // namespace
