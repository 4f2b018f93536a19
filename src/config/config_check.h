// dirweave.cfg looked at line by line for `dirweave --check`: its line ends,
// keys that are no keys (with the nearest known one), key lines with a blank
// after them, keys given twice or not at all, paths without their "\".
#pragma once

#include <string>

#include "state/findings.h"
#include "state/run_state.h"

namespace dirweave {

/// The keys of dirweave.cfg and how many value lines each takes.
struct KnownKey {
  const char* name;
  int values;
  bool needed;  // the run cannot do without it (BBS and SYSOP can: a warning)
};
extern const KnownKey kKnownKeys[];
extern const int kKnownKeyCount;

/// The known key nearest to an unknown one (edit distance), or empty when none
/// is near enough to be a misspelling.
std::string NearestKey(const std::string& key);

/// What CR LF, LF and CR a file's bytes end their lines with, in words
/// ("CR LF (DOS)", "LF (Linux)", "mixed: 3 CR LF, 2 LF"), or empty for a file
/// without line ends. Minus errno when it cannot be read.
std::string LineEnds(Disk& disk, const std::string& host_path);

/// Looks at the configuration file open on channel 1 (which it closes),
/// named `where` in the findings.
void CheckConfigLines(RunState& s, const std::string& where, Findings& f);

}  // namespace dirweave
