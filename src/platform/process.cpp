#include "platform/process.h"

namespace dirweave {

void EndProgram(Channels& channels) {
  channels.CloseAllQuietly();
  throw ProgramEnded{};
}

}  // namespace dirweave
