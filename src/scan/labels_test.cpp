#include "scan/labels.h"

#include <gtest/gtest.h>

#include "scan/list_grammar.h"

namespace dirweave {
namespace {

TEST(LabelPathTest, NamesAsFbbStoresThem) {
  struct Case {
    const char* stored;
    const char* path;
  } cases[] = {
      {"C:\\\\yapp\\ham\\bandplan.txt", "YAPP\\HAM\\BANDPLAN.TXT"},  // LinFBB
      {"C:\\YAPP\\HAM\\BANDPLAN.TXT", "YAPP\\HAM\\BANDPLAN.TXT"},    // DOS FBB
      {"C:\\\\yapp\\ham", "YAPP\\HAM"},                                // a directory
      {"C:\\YAPP\\HAM\\", "YAPP\\HAM"},                                // trailing backslash
      {"c:yapp\\\\\\x.zip", "YAPP\\X.ZIP"},                            // no root, a run of three
      {"\\yapp\\index.txt", "YAPP\\INDEX.TXT"},                        // no drive
      {"C:\\yapp\\M\x81LLER.TXT", "YAPP\\M\x81LLER.TXT"},              // CP437 bytes stay
  };
  for (const Case& c : cases) EXPECT_EQ(LabelPath(c.stored), c.path) << c.stored;
}

TEST(DecodeLabelTest, FieldsWithoutTheirNulStopAtTheirEnd) {
  for (std::size_t size : {kLabelRecord32, kLabelRecord64}) {
    SCOPED_TRACE(size);
    std::string r(size, '\0');
    r.replace(0, 80, std::string(80, 'N'));      // a name filling its field, no NUL
    r.replace(80, 40, std::string(40, 'L'));     // a label filling its 40 bytes, no NUL
    r.replace(120, 8, "IK0ABCDE");               // the owner right after it
    Label l;
    ASSERT_TRUE(DecodeLabel(r.data(), size, &l));
    EXPECT_EQ(l.text, std::string(39, 'L'));     // at most 39 characters, the owner none of them
    EXPECT_EQ(l.path, std::string(80, 'N'));
  }
}

// Records of one size naming files as FBB does.
std::string Records(std::size_t size, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    std::string r(size, '\0');
    std::string name = "C:\\YAPP\\F" + std::to_string(k) + ".ZIP";
    r.replace(0, name.size(), name);
    r.replace(80, 5, "label");
    out += r;
  }
  return out;
}

std::size_t SizeOf(const std::string& bytes, std::size_t piece) {
  RecordSizeFinder f;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    f.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
  return f.Size();
}

TEST(RecordSizeTest, FoundFromTheRecordsHowEverTheFileIsFed) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t size;
  } cases[] = {
      {"160-byte records", Records(160, 9), 160},
      {"168-byte records", Records(168, 10), 168},
      // 3360 bytes: 21 records of 160 or 20 of 168; the records decide.
      {"21 x 160, a length both sizes divide", Records(160, 21), 160},
      {"20 x 168, a length both sizes divide", Records(168, 20), 168},
      {"168-byte records and a torn one", Records(168, 10) + std::string(100, 'T'), 168},
      {"160-byte records and a torn one", Records(160, 9) + std::string(100, 'T'), 160},
      {"one 168-byte record", Records(168, 1), 168},
      {"free records only, 168 divides", std::string(168 * 5, '\0'), 168},
      {"free records only, both divide", std::string(3360, '\0'), 160},
      {"empty", "", 160},
  };
  for (const Case& c : cases)
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{160}, std::size_t{1} << 20})
      EXPECT_EQ(SizeOf(c.bytes, piece), c.size) << c.what << ", fed " << piece << " bytes at a time";
}

TEST(SizeFieldTest, NeverMoreThanSevenColumns) {
  struct Case {
    std::uint64_t size;
    const char* shown;
  } cases[] = {
      {0, "0"},
      {9999999, "9999999"},
      {10000000, "9766K"},
      {12345678, "12057K"},
      {999999ULL * 1024, "999999K"},
      {999999ULL * 1024 + 1, "977M"},
      {1ULL << 30, "1024M"},                  // 1 GiB
      {10ULL << 30, "10240M"},                // 10 GiB
      {999999ULL << 20, "999999M"},
      {(999999ULL << 20) + 1, "977G"},
      {2ULL << 40, "2048G"},                  // 2 TiB
      {~0ULL, "17179869184G"},                // the largest size there is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeField(c.size), c.shown) << c.size;
    if (c.size < (1ULL << 50)) {
      EXPECT_LE(SizeField(c.size).size(), 7u) << c.size;
    }
  }
}

}  // namespace
}  // namespace dirweave
