#include "scan/register.h"

namespace dirweave {

void RegisterDir(RunState& s) {
  if (s.CurrentDir == s.YappName) {
    if (s.RootRegistered) return;
    s.RootRegistered = true;
  }
  s.channels.Open(5, s.RegisterPath, OpenMode::Append);
  s.channels.WriteLine(5, s.CurrentDir);
  s.channels.Close(5);
}

}  // namespace dirweave
