#include "pages/page_closer.h"

#include <set>

#include "pages/page_writer.h"
#include "text/errors.h"

namespace dirweave {

void ClosePages(const Settings& s, Services& sv) {
  Channels& ch = sv.channels;
  ch.Open(kClosingRegisterChannel, s.RegisterPath, OpenMode::Input, Links::Refuse);  // the run's own file
  std::set<std::string> closed;  // full names of the pages tailed in this pass
  Text dir;
  while (!ch.AtEnd(kClosingRegisterChannel)) {
    ch.ReadLine(kClosingRegisterChannel, &dir);
    Text page = ClosingPageName(s, dir);
    // A name registered twice (a directory met in two blocks, a register left
    // by a failed run) must not give its page a second </HTML>.
    std::string full;
    try {
      full = sv.fs.FullName(page).Text();
    } catch (const RunError& e) {
      RaiseAbout(e, sv.fs.ShownName(page));
    }
    if (!closed.insert(full).second) continue;
    ch.Open(kClosingPageChannel, page, OpenMode::Append);
    WritePageTail(ch, kClosingPageChannel);
    ch.Close(kClosingPageChannel);
  }
}

}  // namespace dirweave
