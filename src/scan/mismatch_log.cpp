#include "scan/mismatch_log.h"

namespace dirweave {

void LogMismatch(const Settings& s, Services& sv, RunRecord& rec, const Text& line) {
  rec.MismatchSeen = true;
  Channels& ch = sv.channels;
  // A run on a list of its own finds every line afresh: what a run that did
  // not finish left in the log goes (and, appended to, would differ from the
  // log last reported). Any other run adds to it.
  if (!ch.IsOpen(kLogChannel)) {
    bool afresh = s.SiteConfig.MAKE_LIST && !rec.LogBegun;
    ch.Open(kLogChannel, s.LogPath, afresh ? OpenMode::Output : OpenMode::Append);
    if (afresh) ch.Cut(kLogChannel);
  }
  rec.LogBegun = true;
  ch.WriteLine(kLogChannel, line);
  ch.WriteThrough(kLogChannel);
  if (sv.observer) sv.observer->Logged(line);
}

}  // namespace dirweave
