// LinFBB's configuration directory and its protect.sys, read as LinFBB reads
// them.
#include "config/fbb_conf.h"

#include <gtest/gtest.h>

namespace dirweave {
namespace {

TEST(FbbConfTest, TheConfigurationDirectoryIsConfigElseWhereFbbConfLies) {
  EXPECT_EQ(FbbConfigDir(ParseFbbConf("config = /etc/ax25/fbb/\n"), "/opt/fbb.conf"), "/etc/ax25/fbb");
  EXPECT_EQ(FbbConfigDir(ParseFbbConf("CONF = \"/srv/fbb conf\"\n"), "/opt/fbb.conf"), "/srv/fbb conf");
  EXPECT_EQ(FbbConfigDir(ParseFbbConf("# config = /nowhere\ndata = /var\n"), "/usr/local/etc/ax25/fbb/fbb.conf"),
            "/usr/local/etc/ax25/fbb");
  EXPECT_EQ(FbbConfigDir({}, "/fbb.conf"), "/");
}

TEST(FbbConfTest, AProtectSysLineCoversEveryPathThatBeginsWithIt) {
  const std::string dir = "/var/ax25/fbb/fbbdos/html";
  struct Case {
    const char* protect_sys;
    const char* line;  // the one that covers dir, or ""
  } cases[] = {
      {"", ""},
      {"# LinFBB's own\n/var/ax25/fbb/fbbdos/readonly\n", ""},
      {"/var/ax25/fbb/fbbdos/html\n", "/var/ax25/fbb/fbbdos/html"},
      {"/var/ax25/fbb/fbbdos/html/\n", "/var/ax25/fbb/fbbdos/html/"},
      {"  /var/ax25/fbb/fbbdos  \r\n", "/var/ax25/fbb/fbbdos"},  // a tree above it, blanks and CR dropped
      {"/var/ax25/fbb/fbbdos/ht\n", "/var/ax25/fbb/fbbdos/ht"},   // a prefix, as LinFBB matches it
      {"/var/ax25/fbb/fbbdos/html/sub\n", ""},                     // only a tree below it
      {"/var/ax25/fbb/fbbdos/html2\n", ""},
      {"#/var/ax25/fbb/fbbdos/html\n", ""},
      {"/var/ax25/fbb/fbbdos/HTML\n", ""},  // letter case counts on the host
  };
  for (const Case& k : cases) EXPECT_EQ(ProtectingLine(k.protect_sys, dir), k.line) << k.protect_sys;
}

}  // namespace
}  // namespace dirweave
