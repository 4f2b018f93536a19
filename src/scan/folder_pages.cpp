#include "scan/folder_pages.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>
#include <utility>

#include "pages/page_writer.h"
#include "pages/web_links.h"
#include "scan/published.h"
#include "platform/commands.h"
#include "text/errors.h"

namespace dirweave {
namespace {

constexpr const char* kIndex = "index.htm";

// A host path below the root as the pages name it: "/" shown as "\".
std::string Backslashed(std::string rel) {
  std::replace(rel.begin(), rel.end(), '/', '\\');
  return rel;
}

// The folders a page in rel below the page directory lies in, outermost first.
std::vector<std::string> FoldersOf(const std::string& page_dir, const std::string& rel) {
  std::vector<std::string> out;
  std::string path = page_dir;
  for (std::size_t from = 0; from <= rel.size();) {
    std::size_t slash = std::min(rel.find('/', from), rel.size());
    path += "/" + rel.substr(from, slash - from);
    out.push_back(path);
    from = slash + 1;
  }
  return out;
}

// The entries of a directory in DIR /ON order (upper-cased name, then host
// bytes).
void SortForDir(std::vector<HostEntry>& entries) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) keys.emplace_back(Upper(entries[k].name), k);
  std::sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
    if (DirOrderBefore(x.first, y.first)) return true;
    if (DirOrderBefore(y.first, x.first)) return false;
    return entries[x.second].name < entries[y.second].name;
  });
  std::vector<HostEntry> out;
  out.reserve(entries.size());
  for (const auto& k : keys) out.push_back(std::move(entries[k.second]));
  entries = std::move(out);
}

// The first label of each name in a label directory, for the names asked.
std::unordered_map<std::string, std::string> LabelsOf(const Labels& labels, const std::string& key,
                                                      const std::unordered_set<std::string>& wanted) {
  std::unordered_map<std::string, std::string> out;
  if (wanted.empty() || labels.fd < 0) return out;
  int read = ForEachLabel(labels, key, [&](std::uint32_t, Label& label) {
    std::string name = label.path.substr(label.path.rfind('\\') + 1);
    if (wanted.count(name)) out.emplace(std::move(name), std::move(label.text));
  });
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), labels.name);
  return out;
}

// A directory's entries as its folder page takes them: what a user can see,
// private files and the page itself left aside; *unshowable gets the names
// no row can hold (a control byte, a backslash).
std::vector<HostEntry> Visible(Services& sv, const PrivateFiles& private_files, const FolderPage& p,
                               std::vector<HostEntry>* unshowable) {
  std::vector<HostEntry> entries;
  if (int listed = sv.fs.disk().ListStat(p.host, &entries); listed < 0)
    Raise(ErrorFromErrno(-listed, HostOp::Read), p.dos);
  SortForDir(entries);
  const PrivateFiles::InDir in = private_files.Of(p.st);
  std::vector<HostEntry> out;
  for (HostEntry& e : entries) {
    HostName kind = KindOfHostName(e.name);
    if (kind == HostName::Hidden) continue;
    if (private_files.Hides(in, Upper(e.name), e.stat) || HostPath(p.host, e.name) == p.page) continue;
    if (kind == HostName::Unshowable) {
      unshowable->push_back(std::move(e));
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The directory part of a host path.
std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The folders of a planned page, made where missing; anything but a
// directory standing where one goes (a link, a file) is error 75 naming the
// page (shown).
void MakeFolders(Services& sv, const FolderPlan& plan, const FolderPage& p, const std::string& shown) {
  Disk& disk = sv.fs.disk();
  for (const std::string& path : FoldersOf(plan.page_dir, p.rel)) {
    HostStat st;
    if (disk.LinkStat(path, &st) == 0) {
      if (st.is_link || !st.is_dir) Raise(kAccess, shown);  // put there since it was looked at
      continue;
    }
    int made_dir = disk.MakeDir(path);
    if (made_dir < 0 && made_dir != -EEXIST) Raise(ErrorFromErrno(-made_dir, HostOp::OpenOutput), shown);
    // The page directory's listing, kept for the pages' lookups, stays good.
    if (made_dir == 0) sv.fs.NoteMadeDir(DirOf(path), NameOf(path));
  }
}

// Writes a planned page whole, its folders made where missing: its rows are
// its sub-directories' pages (planned) and the files of entries (its one
// listing), each with its label.
void WritePage(const Settings& s, Services& sv, const FolderPlan& plan, const std::string& page_dos,
               const FolderPage& p, const std::vector<HostEntry>& entries,
               const std::unordered_map<std::string, std::string>& labels) {
  const std::string shown = Join({page_dos, page_dos.back() == '\\' ? "" : "\\", Backslashed(p.rel), "\\", kIndex});
  MakeFolders(sv, plan, p, shown);
  const std::string folder = DirOf(p.page);
  Channels& ch = sv.channels;
  ch.OpenHostPage(kPageChannel, p.page, shown);
  WritePageHead(ch, kPageChannel, s, Backslashed(p.rel));
  if (s.SiteConfig.WEB_LINKS)
    WriteUpRow(ch, kPageChannel, RelativeLink(folder, DirOf(p.parent_page), NameOf(p.parent_page)));
  for (std::size_t child : p.children) WriteRowOf(ch, kPageChannel, s, plan.pages[child], folder);
  const std::string link_dir = Backslashed(p.rel);
  for (const HostEntry& e : entries) {
    if (e.stat.is_dir) continue;
    auto label = labels.find(Upper(e.name));
    WriteHostFileRow(ch, kPageChannel, s, link_dir, e.name, DirSize(e.stat.size),
                     label == labels.end() ? std::string_view() : TrimView(label->second),
                     s.SiteConfig.WEB_LINKS ? RelativeLink(folder, p.host, e.name) : std::string());
    FilePublished(s, sv, p.dos + "\\" + Printable(e.name), HostPath(p.host, e.name));
  }
  WritePageTail(ch, kPageChannel);
  ch.Close(kPageChannel);
}

class Planner {
 public:
  Planner(const Settings& s, Services& sv, const MadeList& made, FolderPlan& plan)
      : s_(s), sv_(sv), made_(made), found_(made.found), plan_(plan) {}

  void Run() {
    try {
      page_dir_ = sv_.fs.HostDir(sv_.fs.FullName(Value(s_.BlockPageDirectory)));
      page_dos_ = sv_.fs.FullName(Value(s_.BlockPageDirectory)).Text();
      plan_.page_dir = page_dir_;
    } catch (const RunError&) {
      // No page directory: the scan fails at its first page. The list's
      // lines are still logged, and no folder is planned.
    }
    auto root = found_.block_place.find(s_.YappName);
    if (root == found_.block_place.end()) return;
    for (const auto& [block, place] : found_.block_place) seen_.insert({place.st.dev, place.st.ino});
    Block(s_.YappName, root->second, "");
  }

 private:
  // A block's lines, then its sub-directories' pages planned, then each
  // sub-directory in turn.
  void Block(const std::string& name, const ListFindings::BlockPlace& place, const std::string& rel) {
    for (std::size_t k = place.first_line; k < place.end_line; ++k) {
      const LeftOut& l = found_.left_out[k];
      if (!l.paged && l.why != LeftOut::Why::NameTaken) plan_.lines.push_back(LeftOutLine(l));
    }
    std::unordered_set<std::string> wanted;
    for (const ListFindings::Child& c : place.children)
      if (c.page == ListFindings::Child::Page::Folder) wanted.insert(Upper(c.host_name));
    auto labels = LabelsOf(*made_.label_file, place.key, wanted);
    const std::string parent_page = BlockPage(name);
    std::vector<std::size_t> planned(place.children.size(), kNone);
    for (std::size_t k = 0; k < place.children.size(); ++k) {
      const ListFindings::Child& c = place.children[k];
      if (c.page == ListFindings::Child::Page::NameTaken) {
        plan_.lines.push_back(LeftOutLine(LeftOut{LeftOut::Why::NameTaken, place.dos, c.host_name, {}}));
      } else if (c.page == ListFindings::Child::Page::Folder) {
        planned[k] = Plan(place.dos, place.key, place.host, rel, parent_page, c.host_name, c.st, labels);
        if (planned[k] != kNone) plan_.of_block[name].push_back(planned[k]);
      }
    }
    for (std::size_t k = 0; k < place.children.size(); ++k) {
      const ListFindings::Child& c = place.children[k];
      if (c.page == ListFindings::Child::Page::Block) {
        auto sub = found_.block_place.find(Upper(c.host_name));
        if (sub != found_.block_place.end()) Block(sub->first, sub->second, c.host_name);
      } else if (planned[k] != kNone) {
        Folder(planned[k]);
      }
    }
  }

  // A folder page's lines, its sub-directories' pages planned, the page
  // written, then each sub-directory in turn: one listing of its directory.
  void Folder(std::size_t at) {
    std::vector<HostEntry> unshowable;
    std::vector<HostEntry> entries = Visible(sv_, found_.private_files, plan_.pages[at], &unshowable);
    const FolderPage p = plan_.pages[at];  // (the plan grows below)
    for (const HostEntry& e : unshowable)
      plan_.lines.push_back(LeftOutLine(LeftOut{LeftOut::Why::NotDosName, p.dos, e.name, {}}));
    std::vector<const HostEntry*> dirs;
    std::unordered_set<std::string> wanted;
    for (const HostEntry& e : entries) {
      if (e.stat.is_dir) dirs.push_back(&e);
      wanted.insert(Upper(e.name));
    }
    auto labels = LabelsOf(*made_.label_file, p.key, wanted);
    std::vector<std::size_t> planned;
    std::string last;  // twins: the first in byte order has the name
    for (const HostEntry* e : dirs) {
      std::string upper = Upper(e->name);
      std::size_t got = kNone;
      if (!planned.empty() && upper == last) {
        plan_.lines.push_back(LeftOutLine(LeftOut{LeftOut::Why::NameTaken, p.dos, e->name, {}}));
      } else {
        got = Plan(p.dos, p.key, p.host, p.rel, p.page, e->name, e->stat, labels);
      }
      last = upper;
      planned.push_back(got);
      if (got != kNone) plan_.pages[at].children.push_back(got);
    }
    WritePage(s_, sv_, plan_, page_dos_, plan_.pages[at], entries, labels);
    for (std::size_t got : planned)
      if (got != kNone) Folder(got);
  }

  // Plans the page of a sub-directory; kNone, with its line, where its folder
  // cannot be made, and quietly for a directory met before (a link back).
  std::size_t Plan(const std::string& parent_dos, const std::string& parent_key, const std::string& parent_host,
                   const std::string& parent_rel, const std::string& parent_page, const std::string& name,
                   const HostStat& st, const std::unordered_map<std::string, std::string>& labels) {
    if (page_dir_.empty() || !seen_.insert({st.dev, st.ino}).second) return kNone;
    FolderPage p;
    p.name = name;
    p.host = HostPath(parent_host, name);
    p.rel = parent_rel.empty() ? name : parent_rel + "/" + name;
    p.dos = parent_dos + "\\" + Upper(name);
    p.key = parent_key + "\\" + Upper(name);
    auto label = labels.find(Upper(name));
    if (label != labels.end()) p.label = label->second;
    p.page = page_dir_ + "/" + p.rel + "/" + kIndex;
    p.parent_page = parent_page;
    p.st = st;
    if (!FolderCanBeMade(p)) {
      plan_.lines.push_back(LeftOutLine(LeftOut{LeftOut::Why::NoFolder, parent_dos, name, {}}));
      return kNone;
    }
    plan_.pages.push_back(std::move(p));
    return plan_.pages.size() - 1;
  }

  // Every folder on the way a directory (never a link) or missing, and the
  // page itself a plain file or missing.
  bool FolderCanBeMade(const FolderPage& p) {
    Disk& disk = sv_.fs.disk();
    for (const std::string& path : FoldersOf(page_dir_, p.rel)) {
      HostStat st;
      int looked = disk.LinkStat(path, &st);
      if (looked == -ENOENT) return true;
      if (looked < 0) Raise(ErrorFromErrno(-looked, HostOp::Read), p.dos);
      if (st.is_link || !st.is_dir) return false;
    }
    HostStat st;
    int looked = disk.LinkStat(p.page, &st);
    if (looked == -ENOENT) return true;
    if (looked < 0) Raise(ErrorFromErrno(-looked, HostOp::Read), p.dos);
    return st.is_regular && !st.is_link;
  }

  // A block's page on the host.
  std::string BlockPage(const std::string& block) {
    std::string dir, file;
    sv_.fs.HostFile(sv_.fs.FullName(BlockPageName(s_, block)), &dir, &file);
    return HostPath(dir, file);
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Settings& s_;
  Services& sv_;
  const MadeList& made_;
  const ListFindings& found_;
  FolderPlan& plan_;
  std::string page_dir_, page_dos_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen_;  // directories planned, by device and inode
};

}  // namespace

FolderPlan MakeFolderPages(const Settings& s, Services& sv, const MadeList& made) {
  FolderPlan plan;
  Planner(s, sv, made, plan).Run();
  return plan;
}

void WriteRowOf(Channels& ch, int channel, const Settings& s, const FolderPage& p, const std::string& from_dir) {
  WriteFolderRow(ch, channel, s, p.name, p.rel, TrimView(p.label),
                 s.SiteConfig.WEB_LINKS ? RelativeLink(from_dir, DirOf(p.page), kIndex) : std::string());
}

}  // namespace dirweave
