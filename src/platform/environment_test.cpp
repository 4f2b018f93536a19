#include "platform/environment.h"

#include <gtest/gtest.h>

#include "testkit.h"
#include "text/errors.h"

namespace dirweave {
namespace {

TEST(EnvValueTest, ExactNameOnly) {
  std::vector<std::string> env = {"fbb=lower", "FBBX=longer", "FB=shorter", "PATH=/bin",
                                  "FBB=C:\\FBB", "FBB=second"};
  EXPECT_EQ(EnvValue(env, "FBB"), "C:\\FBB");  // the first exact entry
  EXPECT_EQ(EnvValue({"fbb=lower", "FBBX=x"}, "FBB"), "");
  EXPECT_EQ(EnvValue({"FBB="}, "FBB"), "");
  EXPECT_EQ(EnvValue({"FBB=a=b"}, "FBB"), "a=b");
}

TEST(EnvValueTest, UnusableNamesAreIllegalArguments) {
  for (const char* name : {"", "F B", "A=B", " FBB"})
    EXPECT_EQ(testkit::ErrorOf([&] { EnvValue({"FBB=x"}, name); }), kIllegalArgument) << name;
}

}  // namespace
}  // namespace dirweave
