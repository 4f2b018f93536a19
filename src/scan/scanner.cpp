#include "scan/scanner.h"

#include <optional>
#include <unordered_set>

#include "pages/page_writer.h"
#include "pages/web_links.h"
#include "platform/commands.h"
#include "scan/list_grammar.h"
#include "scan/mismatch_log.h"
#include "scan/register.h"

namespace dirweave {
namespace {

void ShowProgress(const Settings& s, Services& sv, RunRecord& rec, const Text& dir) {
  sv.console.Write("Subdir:");
  sv.console.Write(dir);
  if (dir == s.YappName && rec.RootStarted) {
    sv.console.WriteLine(" aggiornata.");
  } else {
    sv.console.WriteLine(" completata.");
    if (dir == s.YappName) rec.RootStarted = true;
  }
}

}  // namespace

void ScanList(const Settings& s, Services& sv, RunRecord& rec, const MadeList* made) {
  Channels& ch = sv.channels;
  ListingAhead ahead(s, sv, Value(s.list_path));
  Text line;
  for (;;) {
    // Reading point: a new line, or the end of the scan.
    if (ch.AtEnd(kListChannel)) return;
    ch.ReadLine(kListChannel, &line);
    // Examining point: the line read, also the one a block ended on. The
    // list's last line is examined like any other; the scan then ends at the
    // reading point, so that the pages still get their tails.
    for (;;) {
      Text dir = ListedDirectory(s, line);
      if (dir.empty()) break;
      BlockEnding ending = WritePage(s, sv, rec, PrepareBlock(s, sv, rec, dir, made, &ahead));
      if (ending.how == BlockEnd::ListEnd) return;  // the list ran out in the block
      if (ending.how == BlockEnd::Rule) {
        // A rule line after a file row ends the scan, once one more line has
        // been read and passed over.
        if (!ch.AtEnd(kListChannel)) ch.ReadLine(kListChannel, &line);
        return;
      }
      ShowProgress(s, sv, rec, dir);
      line = std::move(ending.line);  // looked at again, as a header perhaps
    }
  }
}

Block PrepareBlock(const Settings& s, Services& sv, RunRecord& rec, const Text& dir, const MadeList* made,
                   ListingAhead* ahead) {
  rec.yapp_block_seen = true;
  RegisterDir(s, sv, rec, dir);
  Block b;
  b.dir = dir;
  b.capture = CaptureName(s, dir);
  // A broken listing base fails here, before a broken page directory would.
  static_cast<void>(Value(s.listing_base));
  b.page = BlockPageName(s, dir);
  Listed listed;
  if (ahead && ahead->Take(dir, &listed))
    RunCommand(sv.fs, sv.console, Command::Dir(Join({ListedDir(s, dir)}), b.capture), std::move(listed),
               &b.listing.text, &b.listing.failure);
  else
    RunCommand(sv.fs, sv.console, Command::Dir(Join({ListedDir(s, dir)}), b.capture), &b.listing.text,
               &b.listing.failure);
  if (made) {
    auto at = made->found.long_names.find(dir);
    if (at != made->found.long_names.end())
      b.long_names = LongNamesOf(sv, at->second, *made->label_file, sv.fs.ShownName(ListedDir(s, dir)));
    auto left = made->found.unlistable.find(dir);
    if (left != made->found.unlistable.end()) b.left_out = left->second;
  }
  return b;
}

BlockEnding WritePage(const Settings& s, Services& sv, RunRecord& rec, const Block& b) {
  Channels& ch = sv.channels;
  if (b.dir == s.YappName && rec.RootStarted) {
    ch.Open(kPageChannel, b.page, OpenMode::Append);
  } else {
    ch.Open(kPageChannel, b.page, OpenMode::Output);
    WritePageHead(ch, kPageChannel, s, b.dir);
  }
  // With WEB_LINKS the links lead where the files and pages lie on the host.
  std::optional<WebLinks> web;
  if (s.SiteConfig.WEB_LINKS) {
    web.emplace(s, sv, b.page, ListedDir(s, b.dir));
    if (b.dir != s.YappName) WriteUpRow(ch, kPageChannel, web->ToRoot());
  }
  // The capture is indexed once per block, at its first file row.
  ListingIndex listing;
  bool indexed = false;
  auto index = [&] {
    if (!indexed) listing = IndexListing(sv, b.listing, b.capture);
    indexed = true;
  };
  // The files a row named, and those left out with a line of their own
  // (for ORPHANS).
  std::unordered_set<std::string> named(b.left_out.begin(), b.left_out.end());
  BlockRules rules;
  Text last_file;                         // the name of the block's last file row, if any
  // The long-named files before a row of that name (all that are left, for
  // none), so that the page's file rows stand in DIR /ON order.
  std::size_t next_long = 0;
  auto long_rows_before = [&](const Text* name) {
    for (; next_long < b.long_names.size(); ++next_long) {
      const LongName& n = b.long_names[next_long];
      if (name && !DirOrderBefore(n.upper, *name)) return;
      if (s.SiteConfig.ORPHANS) named.insert(n.upper);  // a UTF-8 name DIR lists
      WriteFileRow(ch, kPageChannel, s, b.dir, n.host_name, DirSize(n.size), TrimView(n.label), NameForm::Host,
                   web ? web->ToHostFile(n.host_name) : std::string());
    }
  };
  BlockEnding ending;
  Text& line = ending.line;
  while (!ch.AtEnd(kListChannel)) {
    ch.ReadLine(kListChannel, &line);
    BlockRules::Step step = rules.Next(line);
    if (step == BlockRules::Step::PassOver) continue;
    if (step == BlockRules::Step::Rule) {
      ending.how = BlockEnd::Rule;
      break;
    }
    if (step == BlockRules::Step::EndLine) {
      ending.how = BlockEnd::EndLine;
      break;
    }
    if (step == BlockRules::Step::DirRow) {
      WriteDirRow(ch, kPageChannel, s, DirRowName(line), RowDescription(line),
                  web ? web->ToPageOf(Text(DirRowName(line))) : std::string());
      continue;
    }
    index();
    last_file = FileRowName(line);
    const Text* size = FindFile(listing, last_file);
    if (!size) {
      LogMismatch(s, sv, rec, Join({LoggedName(s, b.dir, last_file), " non esiste"}));
      continue;
    }
    if (s.SiteConfig.ORPHANS) named.insert(last_file);
    long_rows_before(&last_file);
    WriteFileRow(ch, kPageChannel, s, b.dir, last_file, *size, RowDescription(line), NameForm::Dos,
                 web ? web->ToFile(last_file) : std::string());
  }
  long_rows_before(nullptr);
  if (ending.how == BlockEnd::ListEnd) line.clear();
  if (s.SiteConfig.ORPHANS) {
    index();
    for (const Text& name : Orphans(listing, named))
      LogMismatch(s, sv, rec, Join({LoggedName(s, b.dir, name), " non in elenco"}));
  }
  ch.Close(kPageChannel);
  return ending;
}

}  // namespace dirweave
