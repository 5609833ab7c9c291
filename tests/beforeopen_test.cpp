// Gain and offset ranges and read-mode names of a model from its id alone,
// before the camera is opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZELVICSDK.h"

namespace {

// One lookup's return value and the three numbers it left in the request; {-1, 0, 0, 0} is the
// expected form of a refusal.
struct Range {
  int32_t result;
  double min, max, step;
};

// Starting from -7 separates fields the lookup zeroed from fields it never wrote, so a refusal has
// to clear min, max and step to pass.
Range Query(const char* id, uint32_t type) {
  // Filled with values a lookup must overwrite.
  ZELVICParamRequest r{id, -7, -7, -7};
  const int32_t result = GetZELVICBeforeOpenParam(&r, type);
  return {result, r.min, r.max, r.step};
}

void ExpectRange(const char* id, uint32_t type, Range want) {
  // The trace names the id and type because many cases share these checks; a null id needs its own
  // text, as std::string cannot be built from a null pointer.
  SCOPED_TRACE(std::string(id != nullptr ? id : "(null)") + " type " + std::to_string(type));
  const Range got = Query(id, type);
  EXPECT_EQ(got.result, want.result);
  // Exact comparison of doubles is fine here, since the expected values are small whole numbers.
  EXPECT_EQ(got.min, want.min);
  EXPECT_EQ(got.max, want.max);
  EXPECT_EQ(got.step, want.step);
}

// Returns the names reported for an id after checking the whole request: entries below the count
// must be set, and the rest must be null.
std::vector<std::string> Modes(const char* id) {
  static const char kJunk[] = "junk";
  ZELVICReadModeRequest r{};
  r.id = id;
  // Junk in each slot and a count of 99 make leftovers visible: an entry the call skips stays
  // non-null and fails the check beyond the count.
  for (const char*& n : r.names) n = kJunk;
  r.count = 99;
  EXPECT_EQ(GetZELVICBeforeOpenReadMode(&r), 0);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < ZELVIC_MAX_READMODES; i++) {
    if (i < r.count) {
      EXPECT_NE(r.names[i], nullptr);
      if (r.names[i] != nullptr) names.push_back(r.names[i]);
    } else {
      EXPECT_EQ(r.names[i], nullptr) << "name " << i << " beyond the count";
    }
  }
  // Fails if the count exceeds the array, because the loop collects at most ZELVIC_MAX_READMODES
  // names, or if a counted name was null.
  EXPECT_EQ(names.size(), r.count);
  return names;
}

TEST(BeforeOpenParam, FirstMatchingRowWins) {
  struct Case {
    const char* id;
    Range gain, offset;
  };
  // Gain and offset are looked up separately, so one may answer while the other refuses:
  // "ZLVT14-M0123" gets gain 0 to 24 but offset -1. A result of 0 with an all-zero range, as for
  // the offset of "xxORBIN034yy", is still a successful lookup.
  const Case cases[] = {
      // The earlier "ZLVK11" row answers the gain; the offset table has "ZLVK11C-" first.
      {"ZLVK11C-0123456789abcdef", {0, 0, 200, 1}, {0, 0, 255, 1}},
      // Never reaches the later "ZLVN02" rows.
      {"ZLVN03-0123456789abcdef", {0, 0, 339, 1}, {0, 0, 255, 1}},
      {"ZLVN02-0123456789abcdef", {0, 0, 339, 1}, {0, 0, 255, 1}},
      {"ZLVN11-0123456789abcdef", {0, 0, 24, 1}, {0, 0, 870, 1}},
      {"ZLVN06-0123456789abcdef", {0, 0, 263, 1}, {0, 0, 31, 1}},
      {"ZLVT12M-0123456789abcdef", {0, 0, 729, 3}, {0, 0, 511, 1}},
      {"ZLVK04C-0123456789abcdef", {0, 1, 15, 1}, {0, 0, 100, 1}},
      {"ZLVU01-C-0123456789abcdef", {0, 1, 22, 1}, {0, 1, 512, 1}},
      // The gain row lacks the final dash that the offset row has.
      {"ZLVT14-M0123", {0, 0, 24, 1}, {-1, 0, 0, 0}},
      {"ZLVT14-M-0123", {0, 0, 24, 1}, {0, 0, 870, 1}},
      {"ZLVA10-Series-M-0123456789abcdefX", {0, 0, 63, 1}, {0, 0, 255, 1}},
      // The pattern may stand anywhere in the id.
      {"xxORBIN034yy", {0, 0, 4, 1}, {0, 0, 0, 0}},
      {"ZLVL16-M-0102XXXXXXXXXXXX", {0, 0, 67, 1}, {0, 0, 0, 0}},
      // No row: nothing filled in.
      {"ZLVT15-0123456789abcdef", {-1, 0, 0, 0}, {-1, 0, 0, 0}},
      {"", {-1, 0, 0, 0}, {-1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ExpectRange(c.id, CONTROL_GAIN, c.gain);
    ExpectRange(c.id, CONTROL_OFFSET, c.offset);
  }
}

TEST(BeforeOpenParam, OnlyGainAndOffsetHaveTables) {
  // This id has both a gain and an offset range in the test above, so the -1 here comes from the
  // type alone.
  for (uint32_t type : {0u, 5u, 8u, 9u, 60u, 0xFFFFFFFFu}) ExpectRange("ZLVK11C-1234", type, {-1, 0, 0, 0});
}

TEST(BeforeOpenParam, NullRequestOrIdIsRefused) {
  EXPECT_EQ(GetZELVICBeforeOpenParam(nullptr, CONTROL_GAIN), -1);
  // With a null id the request itself is valid, so its fields must still be zeroed.
  ExpectRange(nullptr, CONTROL_GAIN, {-1, 0, 0, 0});
}

// Unlike the range lookup, which answers -1 for an unknown or empty id, this one succeeds with the
// single name "STANDARD MODE".
TEST(BeforeOpenReadMode, ModelRowsAndTheCatchAll) {
  const std::vector<std::string> fullFrame = {
      "Full Frame Read Mode #0", "Full Frame Read Mode #1", "Full Frame Read Mode #2", "Full Frame Read Mode #3",
      "Full Frame Read Mode #4", "Full Frame Read Mode #5", "Full Frame Read Mode #6", "Full Frame Read Mode #7"};
  const std::vector<std::string> n01 = {"PhotoGraphic DSO 16BIT", "High Gain Mode 16BIT", "Extend Fullwell Mode"};
  struct Case {
    const char* id;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"ZLVN06-0123456789abcdef", {"HDR MODE", "STD MODE LGC", "STD MODE HGC"}},
      {"ZLVN03-0123456789abcdef", fullFrame},
      {"ZLVN12C-0123456789abcdef", fullFrame},
      {"ZLVN11-0123456789abcdef", {"HDR MODE", "STD MODE"}},
      {"ZLVN01C-0123456789abcdef", n01},
      {"ZLVN01M-0123456789abcdef", n01},
      {"ZLVT06C-0123456789abcdef", {"STANDARD MODE"}},
      {"", {"STANDARD MODE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Comparing vectors checks the order of the names as well as their number, so a name's index
    // is part of what is tested.
    EXPECT_EQ(Modes(c.id), c.names);
  }
}

TEST(BeforeOpenReadMode, NamesAreTheLibrarysOwnStrings) {
  ZELVICReadModeRequest a{}, b{};
  a.id = "ZLVN11-1";
  b.id = "ZLVN11-2";
  ASSERT_EQ(GetZELVICBeforeOpenReadMode(&a), 0);
  ASSERT_EQ(GetZELVICBeforeOpenReadMode(&b), 0);
  // On const char* this compares addresses, not text: two ids of one model must yield the same
  // pointer, which a string built per call would not.
  EXPECT_EQ(a.names[0], b.names[0]);
}

TEST(BeforeOpenReadMode, NullRequestOrIdIsRefused) {
  EXPECT_EQ(GetZELVICBeforeOpenReadMode(nullptr), -1);
  static const char kJunk[] = "junk";
  // The id stays null from the value initialisation, which is what makes the call below refuse.
  ZELVICReadModeRequest r{};
  for (const char*& n : r.names) n = kJunk;
  r.count = 5;
  EXPECT_EQ(GetZELVICBeforeOpenReadMode(&r), -1);
  EXPECT_EQ(r.count, 0u);
  // A refused request is emptied too, so a caller that ignores the -1 finds no names left from
  // before.
  for (const char* n : r.names) EXPECT_EQ(n, nullptr);
}

}  // namespace
