// Termination signals held back while a file another program reads is
// being written, so that a stop asked for meanwhile never leaves it torn.
#pragma once

namespace dirweave {

/// Holds SIGTERM, SIGHUP and SIGINT back (they wait, pending) or lets them
/// through again; one that arrived meanwhile then ends the process as it
/// would have at once.
void HoldTermination(bool hold);

}  // namespace dirweave
