/*
 * Builds a run's services from its host and closes leftover lock descriptors when the run-wide
 * record goes.
 */
#include "state/run_state.h"

namespace dirweave {

// Members are built in declaration order, so fs exists before channels takes it.
Services::Services(const Host& host)
    : fs(*host.disk, host.drives, host.cwd),
      console(host.console_sink, host.terminal),
      channels(fs),
      clock(host.clock),
      environment(host.environment),
      sleep(host.sleep),
      settle(host.settle),
      hold_termination(host.hold_termination),
      pid(host.pid) {}

RunState::~RunState() {
  if (RunLockFd >= 0) fs.disk().Close(RunLockFd);
  if (MailLockFd >= 0) fs.disk().Close(MailLockFd);
}

}  // namespace dirweave
