#include "scan/list_maker.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dirweave {
namespace {

TEST(HostNameTest, WhatAPublishedDirectorysNamesAreToThePages) {
  struct Case {
    const char* name;
    HostName kind;
  } cases[] = {
      {"bandplan.txt", HostName::Dos},     {"QSL.ZIP", HostName::Dos},
      {"CITT\x85.TXT", HostName::Dos},     // CP437, as DOS FBB names it
      {"flexnet-linux-2026.tar.gz", HostName::Long},
      {"Logbook 2026.pdf", HostName::Long}, {"R&D notes.txt", HostName::Long},
      {"R&D.txt", HostName::Dos},
      {"citt\xc3\xa0.txt", HostName::Long},  // an 8.3 name's length, but UTF-8: a Linux name
      {"v1.0", HostName::Dos},             // a valid 8.3 name (a directory of it has no page)
      {".hidden", HostName::Hidden},       {".", HostName::Hidden},
      {"tab\there.txt", HostName::Unshowable}, {"esc\x1b[2J", HostName::Unshowable},
      {"back\\slash.txt", HostName::Unshowable},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfHostName(c.name), c.kind) << c.name;
}

}  // namespace
}  // namespace dirweave
