#include "scan/scanner.h"

#include <cerrno>
#include <optional>
#include <unordered_set>

#include "pages/page_writer.h"
#include "pages/web_links.h"
#include "scan/published.h"
#include "platform/commands.h"
#include "scan/list_grammar.h"
#include "scan/list_walk.h"
#include "scan/mismatch_log.h"
#include "scan/register.h"
#include "text/errors.h"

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

namespace {

// A block's page while its rows are read: begun with its head when its
// header is met, a row written per directory row and per file row found in
// the listing (the block's long-named files merged in DIR /ON order), every
// file row the listing lacks logged, and at the block's end the long names
// left, the orphans (ORPHANS) and the page closed.
class PageInProgress {
 public:
  PageInProgress(const Settings& s, Services& sv, RunRecord& rec, const Block& b)
      : s_(s), sv_(sv), rec_(rec), b_(b), named_(b.left_out.begin(), b.left_out.end()) {
    Channels& ch = sv.channels;
    // The page is written when the block ends, with its tail; a later block
    // of the YAPP root goes on where the root's rows ended, before the tail.
    if (b.dir == s.YappName && rec.RootStarted) {
      ch.OpenPage(kPageChannel, b.page, kPageTail);
    } else {
      ch.OpenPage(kPageChannel, b.page);
      WritePageHead(ch, kPageChannel, s, b.dir);
    }
    // With WEB_LINKS the links lead where the files and pages lie on the host.
    if (s.SiteConfig.WEB_LINKS) {
      web_.emplace(s, sv, b.page, ListedDir(s, b.dir));
      if (b.dir != s.YappName) WriteUpRow(ch, kPageChannel, web_->ToRoot());
    }
  }

  void DirRow(const Text& line) {
    const Text name(DirRowName(line));
    FolderRowsBefore(&name);
    WriteDirRow(sv_.channels, kPageChannel, s_, name, RowDescription(line),
                web_ ? web_->ToPageOf(name) : std::string(), HostNameOf(name));
  }

  /// True when the listing has the file (its row is written).
  bool FileRow(const Text& line) {
    Index();
    last_file_ = FileRowName(line);
    const Text* size = FindFile(listing_, last_file_);
    if (!size) {
      LogMismatch(s_, sv_, rec_, Join({LoggedName(s_, b_.dir, last_file_), " non esiste"}));
      return false;
    }
    if (s_.SiteConfig.ORPHANS) named_.insert(last_file_);
    FolderRowsBefore(nullptr);
    LongRowsBefore(&last_file_);
    // A MAKE_LIST page shows the host file itself: of twins, the row's own.
    const std::size_t twin = b_.host_names.empty() ? 0 : rows_of_[last_file_]++;
    const std::string& host = HostNameOf(last_file_, twin);
    if (twin > 0) {
      auto later = listing_.twin_sizes.find(last_file_);
      if (later != listing_.twin_sizes.end() && twin <= later->second.size()) size = &later->second[twin - 1];
    }
    const bool by_host = !host.empty();
    WriteFileRow(sv_.channels, kPageChannel, s_, b_.dir, by_host ? host : last_file_, *size, RowDescription(line),
                 by_host ? NameForm::Host : NameForm::Dos,
                 !web_ ? std::string() : by_host ? web_->ToHostFile(host) : web_->ToFile(last_file_));
    FilePublished(s_, sv_, ListedDir(s_, b_.dir) + "\\" + last_file_, by_host ? HostPath(b_.host, host) : "");
    return true;
  }

  void Finish() {
    FolderRowsBefore(nullptr);
    LongRowsBefore(nullptr);
    if (s_.SiteConfig.ORPHANS) {
      Index();
      for (const Text& name : Orphans(listing_, named_)) {
        if (b_.private_files && b_.private_files->Hides(b_.private_in, name, HostStat{})) continue;
        LogMismatch(s_, sv_, rec_, Join({LoggedName(s_, b_.dir, name), " non in elenco"}));
      }
    }
    // Without a page directory the closing pass can name, no page gets a
    // tail: the run fails there, as it always has.
    if (!s_.PageDirectory.error) WritePageTail(sv_.channels, kPageChannel);
    sv_.channels.Close(kPageChannel);
  }

 private:
  // The host name of a row's DOS name (the twin-th of that name), or empty:
  // without a list of the run's own, or where the host has no such file.
  const std::string& HostNameOf(const Text& dos, std::size_t twin = 0) const {
    static const std::string kNone;
    auto at = b_.host_names.find(dos);
    return at == b_.host_names.end() || twin >= at->second.size() ? kNone : at->second[twin];
  }

  // The rows of the sub-directories whose pages lie in folders before a
  // directory row of that name (all that are left, for none): in DIR /ON
  // order among the list's directory rows, before the file rows.
  void FolderRowsBefore(const Text* name) {
    if (!b_.folder_pages) return;
    for (; next_folder_ < b_.folder_pages->size(); ++next_folder_) {
      const FolderPage& p = b_.folder_plan->pages[(*b_.folder_pages)[next_folder_]];
      if (name && !DirOrderBefore(Upper(p.name), *name)) return;
      WriteRowOf(sv_.channels, kPageChannel, s_, p, b_.folder_plan->page_dir);
    }
  }

  // The listing is indexed once per block, at its first file row.
  void Index() {
    if (!indexed_) listing_ = IndexListing(b_.listing);
    indexed_ = true;
  }

  // The long-named files before a row of that name (all that are left, for
  // none), so that the page's file rows stand in DIR /ON order.
  void LongRowsBefore(const Text* name) {
    for (; next_long_ < b_.long_names.size(); ++next_long_) {
      const LongName& n = b_.long_names[next_long_];
      if (name && !DirOrderBefore(n.upper, *name)) return;
      if (s_.SiteConfig.ORPHANS) named_.insert(n.upper);  // a UTF-8 name DIR lists
      WriteFileRow(sv_.channels, kPageChannel, s_, b_.dir, n.host_name, DirSize(n.size), TrimView(n.label),
                   NameForm::Host, web_ ? web_->ToHostFile(n.host_name) : std::string());
      FilePublished(s_, sv_, ListedDir(s_, b_.dir) + "\\" + Printable(n.host_name), HostPath(b_.host, n.host_name));
    }
  }

  const Settings& s_;
  Services& sv_;
  RunRecord& rec_;
  const Block& b_;
  std::optional<WebLinks> web_;
  ListingIndex listing_;
  bool indexed_ = false;
  // The files a row named, and those left out with a line of their own
  // (for ORPHANS).
  std::unordered_set<std::string> named_;
  Text last_file_;  // the name of the block's last file row, if any
  std::unordered_map<std::string, std::size_t> rows_of_;  // the rows of each name so far (twins)
  std::size_t next_long_ = 0;
  std::size_t next_folder_ = 0;
};

// The scan as the walk over the list meets it: every block prepared and its
// page written from its rows.
class PageScan : public ListVisitor {
 public:
  PageScan(const Settings& s, Services& sv, RunRecord& rec, const MadeList* made, ListingAhead& ahead,
           const FolderPlan* folders)
      : s_(s), sv_(sv), rec_(rec), made_(made), ahead_(ahead), folders_(folders) {}

  void LineRead(const Text& line, long n) override {
    if (sv_.observer) sv_.observer->ListLineRead(line, n);
  }
  bool BlockBegins(const Text& dir, long n) override {
    block_ = PrepareBlock(s_, sv_, rec_, dir, made_, &ahead_, folders_);
    if (sv_.observer) sv_.observer->BlockBegins(dir, n, block_.listing.text);
    page_.emplace(s_, sv_, rec_, block_);
    return true;
  }
  void DirRow(const Text& line, long n) override {
    page_->DirRow(line);
    if (sv_.observer) sv_.observer->DirRow(line, n);
  }
  void FileRow(const Text& line, long n) override {
    bool on_disk = page_->FileRow(line);
    if (sv_.observer) sv_.observer->FileRow(line, n, on_disk);
  }
  void BlockEnds(BlockEnd how, const Text&, long n) override {
    page_->Finish();
    page_.reset();
    if (sv_.observer) sv_.observer->BlockEnds(how, n);
    if (how == BlockEnd::EndLine) ShowProgress(s_, sv_, rec_, block_.dir);
  }

 private:
  const Settings& s_;
  Services& sv_;
  RunRecord& rec_;
  const MadeList* made_;
  ListingAhead& ahead_;
  const FolderPlan* folders_;
  Block block_;
  std::optional<PageInProgress> page_;
};

}  // namespace

void ScanList(const Settings& s, Services& sv, RunRecord& rec, const MadeList* made, const FolderPlan* folders) {
  ListingAhead ahead(s, sv, Value(s.ListPath));
  PageScan scan(s, sv, rec, made, ahead, folders);
  WalkList(s, ChannelLines(sv.channels, kListChannel), scan);
}

Block PrepareBlock(const Settings& s, Services& sv, RunRecord& rec, const Text& dir, const MadeList* made,
                   ListingAhead* ahead, const FolderPlan* folders) {
  rec.YappBlockSeen = true;
  RegisterDir(s, sv, rec, dir);
  Block b;
  b.dir = dir;
  // A broken listing base fails here, before a broken page directory would.
  static_cast<void>(Value(s.ListDirBase));
  b.page = BlockPageName(s, dir);
  // The listing is kept in memory; the command line it once took (with the
  // capture file a DOS batch needed) still sets how long a name may be.
  const Text listed_dir = ListedDir(s, dir);
  if (Command::Dir(listed_dir, CaptureName(s, dir)).Line().size() > kMaxCommandLine) Raise(kIllegalArgument);
  if (!ahead || !ahead->Take(dir, &b.listing)) b.listing.text = DirListing(sv.fs, listed_dir, &b.listing.failure);
  if (made) {
    // The host names as they lie now, in one listing: the rows show them.
    auto host = made->found.block_place.find(dir);
    auto at = made->found.long_names.find(dir);
    std::vector<std::string> names;
    if (host != made->found.block_place.end()) {
      b.host = host->second.host;
      int listed = sv.fs.disk().List(b.host, &names);
      // Gone since the list was made: DIR finds none of its files either,
      // but its long-named files would be missing without a word.
      const bool gone = listed == -ENOENT || listed == -ENOTDIR;
      if (listed < 0 && (!gone || at != made->found.long_names.end()))
        Raise(ErrorFromErrno(-listed, HostOp::Read), sv.fs.ShownName(ListedDir(s, dir)));
      b.host_names = DosHostNames(names);
    }
    if (at != made->found.long_names.end())
      b.long_names = LongNamesOf(sv, at->second, *made->label_file, sv.fs.ShownName(ListedDir(s, dir)), std::move(names));
    auto left = made->found.without_row.find(dir);
    if (left != made->found.without_row.end()) b.left_out = left->second;
    if (folders) {
      auto sub = folders->of_block.find(dir);
      if (sub != folders->of_block.end()) {
        b.folder_plan = folders;
        b.folder_pages = &sub->second;
      }
    }
    auto in = made->found.private_dirs.find(dir);
    if (in != made->found.private_dirs.end()) {
      b.private_files = &made->found.private_files;
      b.private_in = in->second;
    }
  }
  return b;
}

}  // namespace dirweave
