/*
 * Maps a vector to a JSON object with the keys x, y and z, and reads the same three back.
 */
#include "simcore/SimVec3.h"

SimJsonValue SimJsonCoding<SimVec3>::encode(const SimVec3& v) {
  return SimJsonObjectBuilder().add("x", v.x).add("y", v.y).add("z", v.z).build();
}

SimVec3 SimJsonCoding<SimVec3>::decode(const SimJsonValue& value, const std::string& path) {
  const SimJsonObjectReader reader(value, path);
  return {reader.read<double>("x"), reader.read<double>("y"), reader.read<double>("z")};
}
