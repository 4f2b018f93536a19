#include "scan/register.h"

namespace dirweave {

void RegisterDir(const Settings& s, Services& sv, RunRecord& rec, const Text& dir) {
  if (dir == s.YappName) {
    if (rec.RootRegistered) return;
    rec.RootRegistered = true;
  }
  // Kept open for the scan and written through line by line: a name is in
  // the file before its page is begun, whatever the run does next.
  Channels& ch = sv.channels;
  if (!ch.IsOpen(kRegisterChannel)) {
    ch.Open(kRegisterChannel, s.RegisterPath, OpenMode::Append);
    if (rec.RegisterOursFrom < 0) rec.RegisterOursFrom = ch.TextLength(kRegisterChannel);
  }
  ch.WriteLine(kRegisterChannel, dir);
  ch.WriteThrough(kRegisterChannel);
}

}  // namespace dirweave
