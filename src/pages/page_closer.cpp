#include "pages/page_closer.h"

#include <set>

#include "config/config.h"
#include "text/errors.h"

namespace dirweave {

void ClosePages(RunState& s) {
  Channels& ch = s.channels;
  ch.Open(kClosingRegisterChannel, s.RegisterPath, OpenMode::Input, Links::Refuse);  // the run's own file
  std::set<std::string> closed;  // full names of the pages tailed in this pass
  while (!ch.AtEnd(kClosingRegisterChannel)) {
    s.CurrentDir = ch.ReadLine(kClosingRegisterChannel);
    s.PagePath = Join({PageDirectory(s), s.CurrentDir, ".HTM"});
    // A name registered twice (a directory met in two blocks, a register left
    // by a failed run) must not give its page a second </HTML>.
    std::string page;
    try {
      page = s.fs.FullName(s.PagePath).Text();
    } catch (const RunError& e) {
      RaiseAbout(e, s.fs.ShownName(s.PagePath));
    }
    if (!closed.insert(page).second) continue;
    ch.Open(kClosingPageChannel, s.PagePath, OpenMode::Append);
    ch.WriteLine(kClosingPageChannel, "</TABLE></CENTER><HR>");
    ch.WriteLine(kClosingPageChannel, "<P><HR><P>");
    ch.WriteLine(kClosingPageChannel, "</BODY>");
    ch.WriteLine(kClosingPageChannel, "</HTML>");
    ch.Close(kClosingPageChannel);
  }
}

}  // namespace dirweave
