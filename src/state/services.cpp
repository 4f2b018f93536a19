/*
 * Sets up a run's services from its Host in one constructor.
 */
#include "state/services.h"

namespace dirweave {

// fs must stay declared before channels, whose destructor closes files through it; host.disk must
// not be null.
Services::Services(const Host& host)
    : fs(*host.disk, host.drives, host.cwd, host.local_time),
      console(host.console_sink, host.terminal),
      channels(fs),
      clock(host.clock),
      environment(host.environment),
      sleep(host.sleep),
      settle(host.settle),
      hold_termination(host.hold_termination),
      pid(host.pid),
      listing_disk(host.listing_disk),
      start_thread(host.start_thread),
      refused_time_zone(host.refused_time_zone) {}

}  // namespace dirweave
