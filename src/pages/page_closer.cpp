#include "pages/page_closer.h"

#include <set>

#include "text/errors.h"

namespace dirweave {

void ClosePages(RunState& s) {
  Channels& ch = s.channels;
  SiteSettings& c = s.SiteConfig;
  ch.Open(2, s.RegisterPath, OpenMode::Input, Links::Refuse);  // the run's own file
  std::set<std::string> closed;  // full names of the pages tailed in this pass
  while (!ch.AtEnd(2)) {
    s.CurrentDir = ch.ReadLine(2);
    s.PagePath = Join({c.USERS_PATH, s.HtmlSub, s.CurrentDir, ".HTM"});
    long n = Length(c.HTML_FILES) - Length(s.HtmlSub);
    if (Left(c.HTML_FILES, n) == c.YAPP_PATH) {
      c.HTML_FILES = Join({c.YAPP_PATH, s.HtmlSub});
      s.PagePath = Join({c.HTML_FILES, s.CurrentDir, ".HTM"});
    }
    // A name registered twice (a directory met in two blocks, a register left
    // by a failed run) must not give its page a second </HTML>.
    std::string page;
    try {
      page = s.fs.FullName(s.PagePath).Text();
    } catch (const RunError& e) {
      RaiseAbout(e, Upper(s.PagePath));
    }
    if (!closed.insert(page).second) continue;
    ch.Open(1, s.PagePath, OpenMode::Append);
    ch.WriteLine(1, "</TABLE></CENTER><HR>");
    ch.WriteLine(1, "<P><HR><P>");
    ch.WriteLine(1, "</BODY>");
    ch.WriteLine(1, "</HTML>");
    ch.Close(1);
  }
}

}  // namespace dirweave
