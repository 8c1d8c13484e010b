/*
 * Checks that simTextEqual compares strings by canonical Unicode equivalence rather than byte by
 * byte. A table pairs texts with the expected answer, and each pair is compared in both orders so
 * the result cannot depend on the argument position.
 */
#include "simcore/SimText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SimText, EqualityIsCanonicalEquivalence) {
  struct Case {
    std::string name;
    std::string a;
    std::string b;
    bool equal;
  };
  // Compatibility forms such as the ligature must stay distinct, so folding them would be too
  // broad. The invalid byte rows rule out replacing bad input with one common character, which
  // would make \xff and \xfe equal.
  const Case cases[] = {
      {"identical ASCII", "Crate", "Crate", true},
      {"different ASCII", "Crate", "crate", false},
      {"empty", "", "", true},
      {"precomposed and combining acute", "caf\u00e9", "cafe\u0301", true},
      {"angstrom sign, ring above A and A with ring", "\u212b", "A\u030a", true},
      {"angstrom sign and precomposed A with ring", "\u212b", "\u00c5", true},
      {"marks of different classes reorder", "a\u0323\u0307", "a\u0307\u0323", true},
      {"precomposed dot below and dot above", "\u1e69", "s\u0307\u0323", true},
      {"marks of the same class keep their order", "a\u0301\u0300", "a\u0300\u0301", false},
      {"Hangul syllable and its jamo", "\uac01", "\u1100\u1161\u11a8", true},
      {"Hangul syllable without trailing jamo", "\uac00", "\u1100\u1161", true},
      {"compatibility ligature stays distinct", "\ufb01", "fi", false},
      {"full-width letter stays distinct", "\uff21", "A", false},
      {"Kelvin sign is the letter K", "\u212a", "K", true},
      {"extra combining mark", "e\u0301", "e", false},
      {"different invalid bytes", "\xff", "\xfe", false},
      {"same invalid bytes", "a\xc3", "a\xc3", true},
      {"truncated sequence is not its completion", "\xc3", "\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simTextEqual(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(simTextEqual(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

}  // namespace
