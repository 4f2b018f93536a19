#include "scan/register.h"

namespace dirweave {

void RegisterDir(const Settings& s, Services& sv, RunRecord& rec, const Text& dir) {
  if (dir == s.YappName) {
    if (rec.RootRegistered) return;
    rec.RootRegistered = true;
  }
  Channels& ch = sv.channels;
  ch.Open(kRegisterChannel, s.RegisterPath, OpenMode::Append);
  ch.WriteLine(kRegisterChannel, dir);
  ch.Close(kRegisterChannel);
}

}  // namespace dirweave
