#include "pages/page_closer.h"

#include <set>

#include "pages/page_writer.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// True when the page's text ends with its tail. A page that is not there
// has none.
bool HasTail(Services& sv, const DosName& page) {
  Disk& disk = sv.fs.disk();
  OpenFile file;
  try {
    file = OpenFile(disk, sv.fs.Open(page, OpenMode::Input, false, Links::Refuse));
  } catch (const RunError& e) {
    if (e.number() == kFileNotFound) return false;
    RaiseAbout(e, page.Text());
  }
  long size;
  long end = EndOfText(disk, file.fd(), &size, nullptr);
  std::string last(kPageTail.size(), '\0');
  long got = end < 0 || end < static_cast<long>(last.size())
                 ? end
                 : disk.ReadAt(file.fd(), last.data(), last.size(), static_cast<std::uint64_t>(end) - last.size());
  file.Close();
  if (got < 0) Raise(ErrorFromErrno(static_cast<int>(-got), HostOp::Read), page.Text());
  return got == static_cast<long>(last.size()) && last == kPageTail;
}

}  // namespace

void ClosePages(const Settings& s, Services& sv, const RunRecord& rec) {
  Channels& ch = sv.channels;
  ch.Open(kClosingRegisterChannel, s.RegisterPath, OpenMode::Input, Links::Refuse);  // the run's own file
  // Every page this run began got its tail when its block ended; the names
  // before this run's are a dead run's, whose pages may lack one.
  if (!ch.AtEnd(kClosingRegisterChannel)) static_cast<void>(Value(s.PageDirectory));
  std::set<std::string> closed;  // full names of the pages looked at in this pass
  Text dir;
  while (!ch.AtEnd(kClosingRegisterChannel)) {
    if (rec.RegisterOursFrom >= 0 && ch.LinesEnd(kClosingRegisterChannel) >= rec.RegisterOursFrom) break;
    ch.ReadLine(kClosingRegisterChannel, &dir);
    Text page = ClosingPageName(s, dir);
    DosName full;
    try {
      full = sv.fs.FullName(page);
    } catch (const RunError& e) {
      RaiseAbout(e, sv.fs.ShownName(page));
    }
    // A name registered twice, or a page that has its tail, must not get
    // a second </HTML>.
    if (!closed.insert(full.Text()).second || HasTail(sv, full)) continue;
    ch.Open(kClosingPageChannel, page, OpenMode::Append);
    WritePageTail(ch, kClosingPageChannel);
    ch.Close(kClosingPageChannel);
  }
}

}  // namespace dirweave
