// The closing pass: the four tail lines appended to every registered page.
#pragma once

#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Reads the register on the closing register channel and appends the tail
/// to the page of each name on the closing page channel. A page that has
/// already received its tail in this pass (same full file name) is passed
/// over. The register stays open on return.
void ClosePages(const Settings& s, Services& sv);

}  // namespace dirweave
