#include "scan/mismatch_log.h"

namespace dirweave {

void LogMismatch(const Settings& s, Services& sv, RunRecord& rec, const Text& line) {
  rec.MismatchSeen = true;
  Channels& ch = sv.channels;
  if (!ch.IsOpen(kLogChannel)) ch.Open(kLogChannel, s.LogPath, OpenMode::Append);
  ch.WriteLine(kLogChannel, line);
  ch.WriteThrough(kLogChannel);
}

}  // namespace dirweave
