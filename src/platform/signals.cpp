/*
 * Adds three signals to the blocked mask or removes them; holds do not nest.
 */
#include "platform/signals.h"

#include <signal.h>

namespace dirweave {

void HoldTermination(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace dirweave
