// The closing pass: the tail a dead run's pages lack.
#pragma once

#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// Reads the register on the closing register channel and, for each name a
/// dead run left before this run's own (whose pages have their tails),
/// appends the tail on the closing page channel to its page when the page's
/// text does not end with one (a page that is gone gets one holding the
/// tail). The register stays open on return.
void ClosePages(const Settings& s, Services& sv, const RunRecord& rec);

}  // namespace dirweave
