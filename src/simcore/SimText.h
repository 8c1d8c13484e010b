#pragma once

#include <string_view>

// Text equality as the simulation records define it: two texts are equal when they are
// canonically equivalent Unicode, so "é" written precomposed equals "e" followed by a
// combining acute accent. Compatibility forms stay distinct ("ﬁ" is not "fi").
// Bytes that are not valid UTF-8 are compared as themselves.
bool simTextEqual(std::string_view a, std::string_view b);
