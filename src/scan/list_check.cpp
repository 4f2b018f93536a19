#include "scan/list_check.h"

#include <vector>

#include "pages/listing_matcher.h"
#include "platform/commands.h"
#include "scan/list_grammar.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr std::size_t kShownMissing = 10;

struct Block {
  std::string dir;  // the block's directory
  long line = 0;    // its header's line
  BlockRules rules;  // as the run reads the block
  ListingIndex listing;
};

struct Tally {
  std::vector<std::string> dirs;  // of the blocks, in list order
  long blocks = 0, dir_rows = 0, file_rows = 0, rules = 0, lookalikes = 0;
  std::vector<std::string> missing;
  long missing_count = 0;
};

// A line drawn to look like a rule or block-end line with other bytes: ASCII
// hyphens or equal signs, or the box characters in UTF-8. The run reads it as
// a file row.
std::string LookalikeOf(const Text& line) {
  if (line.rfind("\xE2\x94\x80", 0) == 0 || line.rfind("\xE2\x96\x88", 0) == 0)
    return "the box character in UTF-8 (the list must be CP437: the rule line begins with byte 196, "
           "the block-end line with byte 219)";
  if (line.size() < 10) return {};
  char c = line[0];
  // Letters and digits make names; blanks a row without one, no rule.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ') return {};
  for (char d : line)
    if (d != c) return {};
  return std::string("\"") + c + "\" repeated, where a rule line begins with byte 196 and a block-end "
         "line with byte 219";
}

void StartBlock(const Settings& s, Services& sv, Block& b, const Text& dir, long n, Findings& f,
                const std::string& where) {
  b = Block{};
  b.dir = dir;
  b.line = n;
  std::string listed = ListedDir(s, b.dir);
  CommandFailure failed;
  std::string listing = DirListing(sv.fs, listed, &failed);
  if (failed.number)
    f.Error(where + ": line " + std::to_string(n) + ": the block of " + b.dir + " lists " + failed.file +
            ", which cannot be read: the run ends with error " + std::to_string(failed.number));
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find("\r\n", at);
    AddListingLine(b.listing, std::string_view(listing).substr(at, end - at));
    at = end + 2;
  }
  if (listing.find("\r\n" + std::string(kNoFileLine) + "\r\n") != std::string::npos)
    f.Error(where + ": line " + std::to_string(n) + ": the block of " + b.dir + " lists " + listed +
            ", which the run cannot list: every file row of it is logged as missing");
}

void FileRow(const Settings& s, Block& b, const Text& line, Tally& t) {
  ++t.file_rows;
  Text name(FileRowName(line));
  if (FindFile(b.listing, name)) return;
  ++t.missing_count;
  if (t.missing.size() < kShownMissing) t.missing.push_back(LoggedName(s, b.dir, name));
}

}  // namespace

namespace {

// Where a look at the list stands.
struct Scan {
  Tally t;
  Block b;
  bool in_block = false, stopped = false;
  long n = 0;  // the line just read
};

// A header line between blocks: a block of the YAPP area, or nothing.
void Header(const Settings& s, Services& sv, const Text& line, Scan& sc, Findings& f, const std::string& where) {
  Text dir = ListedDirectory(s, line);
  if (dir.empty()) return;
  StartBlock(s, sv, sc.b, dir, sc.n, f, where);
  sc.in_block = true;
  ++sc.t.blocks;
  sc.t.dirs.push_back(dir);
}

// A line inside a block, read as the run reads it.
void BlockLine(const Settings& s, Services& sv, const Text& line, Scan& sc, Findings& f, const std::string& where) {
  const std::string at = where + ": line " + std::to_string(sc.n) + ": ";
  switch (sc.b.rules.Next(line)) {
    case BlockRules::Step::PassOver:
      return;
    case BlockRules::Step::Rule:
      f.Error(at + "a rule line after the file rows of " + sc.b.dir + " (line " + std::to_string(sc.b.line) +
              ") ends the whole scan here: nothing after it is published");
      sc.stopped = true;
      return;
    case BlockRules::Step::EndLine:
      sc.in_block = false;
      Header(s, sv, line, sc, f, where);  // the run looks at the block-end line again, as a possible header
      return;
    case BlockRules::Step::DirRow:
      ++sc.t.dir_rows;
      return;
    case BlockRules::Step::FileRow:
      break;
  }
  if (std::string like = LookalikeOf(line); !like.empty() && ++sc.t.lookalikes <= 3)
    f.Error(at + "looks like a rule or block-end line but is " + like + ": the run reads it as a file row of " +
            sc.b.dir);
  if (IsHeader(line))
    f.Error(at + "the header \"" + line + "\" comes before the block of " + sc.b.dir + " (line " +
            std::to_string(sc.b.line) +
            ") has ended with a block-end line (byte 219): the run reads it as a file row of " + sc.b.dir);
  FileRow(s, sc.b, line, sc.t);
}

// What the whole list came to.
void Summary(const Settings& s, const Scan& sc, Findings& f, const std::string& where) {
  const Tally& t = sc.t;
  if (sc.in_block && !sc.stopped)
    f.Warning(where + ": the block of " + sc.b.dir + " (line " + std::to_string(sc.b.line) +
              ") has no block-end line: it ends with the list");
  if (t.blocks == 0) {
    f.Error(where + ": no block of the YAPP area: no header line begins with the drive and " + s.YappName +
            "\\ (like C:\\" + s.YappName + "\\HAM\\); the run publishes nothing");
    return;
  }
  if (t.rules == 0) f.Warning(where + ": no rule line (byte 196) at all: FBB's lists put one under every header");
  f.Ok(where + ": " + std::to_string(t.blocks) + " block(s) of the YAPP area, " + std::to_string(t.dir_rows) +
       " directory row(s), " + std::to_string(t.file_rows) + " file row(s)");
  if (t.missing_count == 0) {
    f.Ok(where + ": every listed file is on disk");
    return;
  }
  std::string names;
  for (const std::string& m : t.missing) names += (names.empty() ? "" : ", ") + m;
  f.Warning(where + ": " + std::to_string(t.missing_count) + " listed file(s) missing on disk, logged as \"non esiste\"" +
            (t.missing_count > static_cast<long>(kShownMissing) ? " (the first ten: " : " (") + names + ")");
}

}  // namespace

std::vector<std::string> CheckList(const Settings& s, Services& sv, const std::string& where, Findings& f) {
  Channels& ch = sv.channels;
  Scan sc;
  Text line;
  try {
    while (!sc.stopped && !ch.AtEnd(kListChannel)) {
      ch.ReadLine(kListChannel, &line);
      ++sc.n;
      if (KindOf(line) == RowKind::Rule) ++sc.t.rules;
      if (sc.in_block) {
        BlockLine(s, sv, line, sc, f, where);
      } else {
        Header(s, sv, line, sc, f, where);
      }
    }
  } catch (const RunError& e) {
    f.Error(where + ": line " + std::to_string(sc.n + 1) +
            (e.number() == kTextSpace ? " is longer than 32767 bytes" : " cannot be read") +
            ": the run stops there with error " + std::to_string(e.number()));
  }
  ch.Close(kListChannel);
  Summary(s, sc, f, where);
  return sc.t.dirs;
}

}  // namespace dirweave
