#include "scan/register.h"

namespace dirweave {

void RegisterDir(RunState& s) {
  if (s.CurrentDir == s.YappName) {
    if (s.RootRegistered) return;
    s.RootRegistered = true;
  }
  s.channels.Open(kRegisterChannel, s.RegisterPath, OpenMode::Append);
  s.channels.WriteLine(kRegisterChannel, s.CurrentDir);
  s.channels.Close(kRegisterChannel);
}

}  // namespace dirweave
