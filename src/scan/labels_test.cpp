#include "scan/labels.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

TEST(RecordListTest, HandsBackEveryNumberInOrderHoweverItIsChunked) {
  std::vector<std::uint32_t> upload;  // every third record: no two neighbours
  for (std::uint32_t n = 5; n < 400; n += 3) upload.push_back(n);
  std::vector<std::uint32_t> runs;  // a directory written at once, twice, and records between
  for (std::uint32_t n = 0; n < 300; ++n) runs.push_back(n);
  for (std::uint32_t n : {301u, 302u, 310u, 0x7ffffffeu, 0x7fffffffu}) runs.push_back(n);
  const std::vector<std::uint32_t> cases[] = {{}, {0}, {7}, {0, 1}, {1, 3}, upload, runs};
  for (const std::vector<std::uint32_t>& numbers : cases) {
    RecordList list;
    for (std::uint32_t n : numbers) list.Add(n);
    EXPECT_EQ(list.size(), numbers.size());
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 16}) {
      std::vector<std::uint32_t> back;
      int calls = 0;
      EXPECT_EQ(list.ForEachChunk(chunk,
                                  [&](const std::vector<std::uint32_t>& part) {
                                    EXPECT_LE(part.size(), chunk);
                                    EXPECT_FALSE(part.empty());
                                    back.insert(back.end(), part.begin(), part.end());
                                    ++calls;
                                    return 0;
                                  }),
                0);
      EXPECT_EQ(back, numbers) << numbers.size() << " numbers in chunks of " << chunk;
      EXPECT_EQ(calls, static_cast<int>((numbers.size() + chunk - 1) / chunk));
    }
    // A result other than 0 ends the walk and is the walk's.
    if (!numbers.empty()) {
      int calls = 0;
      EXPECT_EQ(list.ForEachChunk(1, [&](const std::vector<std::uint32_t>&) { return ++calls == 1 ? -5 : 0; }), -5);
      EXPECT_EQ(calls, 1);
    }
  }
}

// The record size is guessed from the file's first window and proved by the
// whole file: a file whose first window misleads is indexed again by the
// size its records give, and each directory's records are the right ones.
TEST(IndexLabelsTest, AFirstWindowThatMisleadsIsIndexedAgainByTheTrueSize) {
  std::string dir = ::testing::TempDir() + "dirweave-labels-XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  auto record = [](std::size_t size, const std::string& name) {
    std::string r(size, '\0');
    r.replace(0, name.size(), name);
    return r;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t size;
    std::size_t ham, packet;  // records of each directory
  } cases[] = {
      {"168-byte records", record(168, "C:\\YAPP\\HAM\\A.TXT") + record(168, "C:\\YAPP\\PACKET\\B.ZIP"), 168, 1, 1},
      // 430,080 free bytes (a length both sizes divide: 160 guessed), then
      // 168-byte records.
      {"a free first window", std::string(430080, '\0') + record(168, "C:\\YAPP\\HAM\\A.TXT") +
                                  record(168, "C:\\YAPP\\HAM\\B.TXT") + record(168, "C:\\YAPP\\PACKET\\C.ZIP"),
       168, 2, 1},
      {"160-byte records after a free window",
       std::string(430080, '\0') + record(160, "C:\\YAPP\\HAM\\A.TXT") + record(160, "C:\\YAPP\\PACKET\\C.ZIP"), 160,
       1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir + "/yapplbl.dat";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    PosixDisk disk;
    Labels labels;
    int fd = disk.Open(path, kOpenRead);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(IndexLabels(disk, fd, &labels), 0);
    EXPECT_EQ(labels.record, c.size);
    EXPECT_EQ(labels.torn_bytes, 0u);
    EXPECT_EQ(labels.records["YAPP\\HAM"].size(), c.ham);
    EXPECT_EQ(labels.records["YAPP\\PACKET"].size(), c.packet);
    std::vector<std::string> ham;
    ASSERT_EQ(ForEachLabel(labels, "YAPP\\HAM", [&](std::uint32_t, Label& l) { ham.push_back(l.path); }), 0);
    EXPECT_EQ(ham.front(), "YAPP\\HAM\\A.TXT");
    std::remove(path.c_str());
  }
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace dirweave
