/*
 * Ends a run by handing its channels to CloseAllQuietly.
 */
#include "platform/process.h"

namespace dirweave {

void EndRun(Channels& channels) { channels.CloseAllQuietly(); }

}  // namespace dirweave
