// The udev rules that the install ships give access to exactly the devices
// the library drives: every accepted camera id and every controller loader id
// (the library writes firmware to those) under each vendor it serves, each
// once and in the one rule form that udev matches against sysfs (lower-case,
// four hex digits).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "ZELVIC_identity.h"

namespace {

using Pair = std::pair<uint16_t, uint16_t>;

struct Rules {
  std::multiset<Pair> pairs;
  std::vector<std::string> odd;  // lines that name an id in another form
  std::string text;
};

Rules ReadRules() {
  Rules r;
  std::ifstream in(ZELVIC_UDEV_RULES_FILE);
  EXPECT_TRUE(in.good()) << ZELVIC_UDEV_RULES_FILE;
  const std::regex rule(
      R"re(ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})", MODE="0660", GROUP="plugdev", TAG\+="uaccess")re");
  std::string line;
  while (std::getline(in, line)) {
    r.text += line + "\n";
    std::smatch m;
    if (std::regex_match(line, m, rule)) {
      r.pairs.emplace(std::stoi(m[1], nullptr, 16), std::stoi(m[2], nullptr, 16));
    } else if (line.find("id") != std::string::npos && line[0] != '#') {
      r.odd.push_back(line);
    }
  }
  return r;
}

TEST(UdevRules, ListEveryAcceptedAndLoaderIdOnce) {
  const Rules rules = ReadRules();
  EXPECT_TRUE(rules.odd.empty()) << rules.odd.front();
  std::set<Pair> want;
  for (const Pair& p : AcceptedCameraIds()) want.insert(p);
  for (const Pair& p : LoaderIds()) want.insert(p);
  for (const Pair& p : want)
    EXPECT_EQ(rules.pairs.count(p), 1u) << std::hex << p.first << ":" << p.second;
  for (const Pair& p : rules.pairs)
    EXPECT_EQ(want.count(p), 1u) << "not a device of the library: " << std::hex << p.first << ":" << p.second;
}

TEST(UdevRules, TablesAreTheOnesTheLibraryDecidesBy) {
  // The pairs the rules are checked against are those the scan accepts.
  for (const Pair& p : AcceptedCameraIds()) EXPECT_TRUE(IsAcceptedCamera(p.first, p.second)) << std::hex << p.first << ":" << p.second;
  // Loader ids are served under both of the maker's vendor ids.
  const auto listed = LoaderIds();
  const std::set<Pair> loaders(listed.begin(), listed.end());
  for (uint16_t pid : {0x0174, 0xC600, 0x0259, 0x0901, 0x8303}) {
    EXPECT_EQ(loaders.count({0x1618, pid}), 1u) << std::hex << pid;
    EXPECT_EQ(loaders.count({0x16C0, pid}), 1u) << std::hex << pid;
  }
}

TEST(UdevRules, OnlyAddedUsbDevices) {
  const Rules rules = ReadRules();
  for (const char* gate : {"ACTION!=\"add|change\", GOTO=\"zelvic_end\"\n", "SUBSYSTEM!=\"usb\", GOTO=\"zelvic_end\"\n",
                           "ENV{DEVTYPE}!=\"usb_device\", GOTO=\"zelvic_end\"\n"}) {
    const size_t at = rules.text.find(gate);
    EXPECT_NE(at, std::string::npos) << gate;
    EXPECT_LT(at, rules.text.find("ATTR{idVendor}")) << gate;
  }
  EXPECT_NE(rules.text.rfind("\nLABEL=\"zelvic_end\"\n"), std::string::npos);
}

}  // namespace
