#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/Result.h"

namespace platform::json {

// Reads required fields of one object in turn and keeps the first error, so that a decoder reads
// like the record it fills.
class FieldReader {
 public:
  explicit FieldReader(const nlohmann::json& object) : object_(object) {}

  template <class T>
  void read(platform::Result<T> (*reader)(const nlohmann::json&, std::string_view), std::string_view key,
            T& out) {
    if (error_) return;
    auto field = reader(object_, key);
    if (field) {
      out = std::move(field.value());
    } else {
      error_ = field.error();
    }
  }

  template <class Record>
  platform::Result<Record> finish(Record record) const {
    if (error_) return platform::Result<Record>::failure(*error_);
    return platform::Result<Record>::success(std::move(record));
  }

  bool failed() const { return error_.has_value(); }

 private:
  const nlohmann::json& object_;
  std::optional<platform::Error> error_;
};

}  // namespace platform::json
