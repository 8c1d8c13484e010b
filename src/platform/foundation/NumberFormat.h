#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number texts that never depend on the C locale (LC_NUMERIC): the decimal separator is always
// '.', and there are no group separators.
namespace platform {

// Like printf("%.*f", decimals, value): correctly rounded from the exact binary value, "nan",
// "inf" and "-inf" for non-finite values, "-0.0" for negative zero. Negative decimals count as 0.
std::string formatFixed(double value, int decimals);

std::string formatDecimalInt(std::int64_t value);
std::string formatDecimalUInt(std::uint64_t value);

// The shortest text that reads back to the same value ("0.1", "1e+22"), as for JSON.
std::string formatShortest(double value);

// Whole-text parsers: no leading or trailing characters, no leading '+', '.' as the separator.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace platform
