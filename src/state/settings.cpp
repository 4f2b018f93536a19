/*
 * Builds file names from the settings, raising a derived setting's stored error on use.
 */
#include "state/settings.h"

#include "text/errors.h"

namespace dirweave {

// The reference points into d, which must outlive it.
const Text& Value(const Derived& d) {
  if (d.error) Raise(d.error);
  return d.value;
}

Text CaptureName(const Settings& s, const Text& dir) { return Join({s.FbbDir, s.PathSep, dir, ".DWH"}); }

Text BlockPageName(const Settings& s, const Text& dir) { return Join({Value(s.BlockPageDirectory), dir, ".HTM"}); }

// May raise where BlockPageName does not, since each directory keeps its own error.
Text ClosingPageName(const Settings& s, const Text& dir) { return Join({Value(s.PageDirectory), dir, ".HTM"}); }

}  // namespace dirweave
