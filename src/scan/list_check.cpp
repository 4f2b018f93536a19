#include "scan/list_check.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "pages/listing_matcher.h"
#include "platform/commands.h"
#include "scan/list_grammar.h"
#include "scan/list_walk.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr std::size_t kShownMissing = 10;

struct Block {
  std::string dir;  // the block's directory
  long line = 0;    // its header's line
  BlockRules rules;  // as the run reads the block
  ListingIndex listing;
  // The files a row named, and those the pages show or leave out otherwise
  // (for ORPHANS), as the run counts them.
  std::unordered_set<std::string> named;
};

struct Tally {
  std::vector<std::string> dirs;  // of the blocks, in list order
  long blocks = 0, dir_rows = 0, file_rows = 0, rules = 0, lookalikes = 0;
  std::vector<std::string> missing;
  long missing_count = 0, orphans = 0;
  long unreadable = 0;  // published files others may not read (WEB_LINKS)
};

constexpr long kShownUnreadable = 20;

// With WEB_LINKS a web server, running as another user, must be able to read
// every published file: LinFBB stores uploads readable by itself alone.
void CheckReadable(const Settings& s, Services& sv, const std::string& host_path, const std::string& shown,
                   Tally& t, Findings& f) {
  if (!s.SiteConfig.WEB_LINKS) return;
  HostStat st;
  if (sv.fs.disk().Stat(host_path, &st) < 0 || (st.mode & 0004)) return;
  if (++t.unreadable <= kShownUnreadable)
    f.Warning("WEB_LINKS: " + shown + " [" + host_path + "] cannot be read by other users (mode " +
              std::to_string((st.mode >> 6) & 7) + std::to_string((st.mode >> 3) & 7) + std::to_string(st.mode & 7) +
              "): a web server running as another user answers 403 for it");
}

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

// Where a look at the list stands.
struct Scan {
  Tally t;
  Block b;
  bool in_block = false;
  long n = 0;  // the line just read
};

// The files the run has written by the time it lists a block (the list it
// made, the pages of the blocks before it) lie in that block's directory
// when the list or the page directory is in the YAPP area: its listing shows
// them, new ones too.
void AddWrittenFiles(const Settings& s, Services& sv, const std::vector<std::string>& before,
                     const std::vector<std::string>& written, const std::string& listed, ListingIndex& listing) {
  DosName dir;
  try {
    dir = sv.fs.FullName(listed);
  } catch (const RunError&) {
    return;
  }
  std::vector<std::string> files = written;
  for (const std::string& earlier : before) files.push_back(BlockPageName(s, earlier));
  for (const std::string& file : files) {
    DosName full;
    try {
      full = sv.fs.FullName(file);
    } catch (const RunError&) {
      continue;  // a name the run stops at: reported with the run's files
    }
    if (full.Parent().Text() != dir.Text()) continue;
    std::string name = full.Text().substr(full.Text().rfind('\\') + 1);
    if (listing.sizes.count(name)) continue;
    listing.sizes.emplace(name, "0");
    DirOrderKey key = DirKeyOf(name);
    auto at = std::find_if(listing.files.begin(), listing.files.end(),
                           [&](const Text& other) { return key < DirKeyOf(other); });
    listing.files.insert(at, name);
  }
}

void StartBlock(const Settings& s, Services& sv, const ScanContext& made, Block& b, const Text& dir, long n,
                const std::vector<std::string>& before, Tally& t, Findings& f, const std::string& where) {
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
    f.Warning(where + ": line " + std::to_string(n) + ": the block of " + b.dir + " lists " + listed +
              ", which the run cannot list: every file row of it is logged as missing");
  else
    AddWrittenFiles(s, sv, before, made.written_before, listed, b.listing);
  if (!made.found || !(s.SiteConfig.ORPHANS || s.SiteConfig.WEB_LINKS)) return;
  // The pages' rows of long names, and the files left out with a line of
  // their own, are no orphans.
  if (auto left = made.found->unlistable.find(dir); left != made.found->unlistable.end())
    b.named.insert(left->second.begin(), left->second.end());
  if (auto longs = made.found->long_names.find(dir); longs != made.found->long_names.end())
    for (const LongName& l : LongNamesOf(sv, longs->second, *made.labels, sv.fs.ShownName(listed))) {
      b.named.insert(l.upper);
      CheckReadable(s, sv, HostPath(longs->second.host, l.host_name), listed + "\\" + Printable(l.host_name), t, f);
    }
}

void FileRow(const Settings& s, Services& sv, Block& b, const Text& line, Tally& t, Findings& f,
             std::vector<std::string>* logged) {
  ++t.file_rows;
  Text name(FileRowName(line));
  if (FindFile(b.listing, name)) {
    if (s.SiteConfig.ORPHANS) b.named.insert(name);
    if (s.SiteConfig.WEB_LINKS) {
      const std::string dos = ListedDir(s, b.dir) + "\\" + name;
      std::string dir, host;
      try {
        sv.fs.HostFile(sv.fs.FullName(dos), &dir, &host);
        CheckReadable(s, sv, HostPath(dir, host), sv.fs.ShownName(dos), t, f);
      } catch (const RunError& e) {
        f.Error("WEB_LINKS: the web link of " + sv.fs.ShownName(dos) + " cannot be made: the run ends with error " +
                std::to_string(e.number()));
      }
    }
    return;
  }
  ++t.missing_count;
  Text shown = LoggedName(s, b.dir, name);
  if (t.missing.size() < kShownMissing) t.missing.push_back(shown);
  logged->push_back(shown + " non esiste");
}

// The end of a block, however it ends: its orphans are logged.
void EndBlock(const Settings& s, Scan& sc, std::vector<std::string>* logged) {
  sc.in_block = false;
  if (!s.SiteConfig.ORPHANS) return;
  for (const Text& name : Orphans(sc.b.listing, sc.b.named)) {
    logged->push_back(LoggedName(s, sc.b.dir, name) + " non in elenco");
    ++sc.t.orphans;
  }
}

// The list as the run's walk meets it.
struct CheckWalk : ListVisitor {
  const Settings& s;
  Services& sv;
  const ScanContext& made;
  Findings& f;
  const std::string& where;
  std::vector<std::string>* logged;
  Scan sc;
  bool unended = false;

  CheckWalk(const Settings& settings, Services& services, const ScanContext& m, Findings& findings,
            const std::string& w, std::vector<std::string>* l)
      : s(settings), sv(services), made(m), f(findings), where(w), logged(l) {}

  void LineRead(const Text& line, long n) override {
    sc.n = n;
    if (KindOf(line) == RowKind::Rule) ++sc.t.rules;
  }
  bool BlockBegins(const Text& dir, long n) override {
    StartBlock(s, sv, made, sc.b, dir, n, sc.t.dirs, sc.t, f, where);
    sc.in_block = true;
    ++sc.t.blocks;
    sc.t.dirs.push_back(dir);
    return true;
  }
  void DirRow(const Text&, long) override { ++sc.t.dir_rows; }
  void FileRow(const Text& line, long n) override {
    const std::string at = where + ": line " + std::to_string(n) + ": ";
    if (std::string like = LookalikeOf(line); !like.empty() && ++sc.t.lookalikes <= 3)
      f.Warning(at + "looks like a rule or block-end line but is " + like + ": the run reads it as a file row of " +
                sc.b.dir);
    if (IsHeader(line))
      f.Warning(at + "the header \"" + line + "\" comes before the block of " + sc.b.dir + " (line " +
                std::to_string(sc.b.line) +
                ") has ended with a block-end line (byte 219): the run reads it as a file row of " + sc.b.dir);
    dirweave::FileRow(s, sv, sc.b, line, sc.t, f, logged);
  }
  void BlockEnds(BlockEnd how, const Text&, long n) override {
    if (how == BlockEnd::Rule)
      f.Warning(where + ": line " + std::to_string(n) + ": a rule line after the file rows of " + sc.b.dir +
                " (line " + std::to_string(sc.b.line) + ") ends the whole scan here: nothing after it is published");
    if (how == BlockEnd::ListEnd) unended = true;
    EndBlock(s, sc, logged);
  }
};

// What the whole list came to.
void Summary(const Settings& s, const Scan& sc, bool unended, bool register_left, Findings& f,
             const std::string& where) {
  const Tally& t = sc.t;
  if (unended)
    f.Warning(where + ": the block of " + sc.b.dir + " (line " + std::to_string(sc.b.line) +
              ") has no block-end line: it ends with the list");
  if (t.blocks == 0) {
    const std::string none = where + ": no block of the YAPP area: no header line begins with the drive and " +
                             s.YappName + "\\ (like C:\\" + s.YappName + "\\HAM\\); the run publishes nothing";
    if (register_left)
      f.Warning(none + " and, since an earlier run left its register, ends without error");
    else
      f.Error(none + " and ends with error 53");
    return;
  }
  if (t.rules == 0) f.Warning(where + ": no rule line (byte 196) at all: FBB's lists put one under every header");
  f.Ok(where + ": " + std::to_string(t.blocks) + " block(s) of the YAPP area, " + std::to_string(t.dir_rows) +
       " directory row(s), " + std::to_string(t.file_rows) + " file row(s)");
  if (t.unreadable > kShownUnreadable)
    f.Warning("WEB_LINKS: " + std::to_string(t.unreadable) + " published file(s) in all cannot be read by other users");
  if (t.orphans)
    f.Warning(where + ": " + std::to_string(t.orphans) +
              " file(s) on disk that no row names, logged as \"non in elenco\" (ORPHANS)");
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

ListLines TextLines(const std::string& text) {
  return [&text, at = std::size_t{0}](Text* line) mutable {
    if (at >= text.size()) return false;
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    line->assign(text, at, end - at);
    at = end + 2;
    return true;
  };
}

std::vector<std::string> CheckList(const Settings& s, Services& sv, const std::string& where, Findings& f,
                                   const ListLines& lines, const ScanContext& made,
                                   std::vector<std::string>* logged) {
  CheckWalk walk(s, sv, made, f, where, logged);
  bool reading = false;
  ListLines read = [&](Text* line) {
    reading = true;
    bool got = lines(line);
    reading = false;
    return got;
  };
  try {
    WalkList(s, read, walk);
  } catch (const RunError& e) {
    if (reading)
      f.Error(where + ": line " + std::to_string(walk.sc.n + 1) +
              (e.number() == kTextSpace ? " is longer than 32767 bytes" : " cannot be read") +
              ": the run stops there with error " + std::to_string(e.number()));
    else
      f.Error(where + ": line " + std::to_string(walk.sc.n) + ": the block of " + walk.sc.b.dir + " meets error " +
              std::to_string(e.number()) + (e.file().empty() ? "" : " (" + e.file() + ")") +
              ": the run stops there with it");
  }
  Summary(s, walk.sc, walk.unended, made.register_left, f, where);
  return walk.sc.t.dirs;
}

}  // namespace dirweave
