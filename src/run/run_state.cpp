/*
 * Builds a run's state from a Host, whose disk pointer must not be null.
 */
#include "run/run_state.h"

namespace dirweave {

RunState::RunState(const Host& host)
    : fs(*host.disk, host.drives, host.cwd),
      console(host.console_sink, host.terminal),
      channels(fs),
      clock(host.clock),
      environment(host.environment),
      sleep(host.sleep) {}

}  // namespace dirweave
