// The all-files list looked at for `dirweave --check`: its YAPP blocks and
// rows, what would stop or derail the run in it, and the lines the run puts
// into the mismatch log for it, exactly as a run would log them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/list_maker.h"
#include "scan/list_walk.h"
#include "state/findings.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// The lines of a list held whole, each ended by CR LF (the list a MAKE_LIST
/// run makes, which holds no other line end and no control byte).
ListLines TextLines(const std::string& text);

/// What the scan meets besides the list.
struct ScanContext {
  /// With MAKE_LIST, the long names and the unlistable files of each block.
  const ListFindings* found = nullptr;
  const Labels* labels = nullptr;
  /// Files the run writes before its scan (the list it makes): a listing of
  /// their directory shows them. Full DOS names.
  std::vector<std::string> written_before;
  /// A register an earlier run left is there: the closing pass reads it, so
  /// that a list without a block of the YAPP area ends the run without error.
  bool register_left = false;
};

/// Reads a list line by line with the settings of the run in s, naming it
/// `where` in the findings, as the scan reads it: every line the run logs
/// for it (missing files, orphans with ORPHANS) is added to *logged in the
/// run's order. Returns the directories of its blocks (the YAPP root by
/// YappName), as the run names their pages and captures.
std::vector<std::string> CheckList(const Settings& s, Services& sv, const std::string& where, Findings& f,
                                   const ListLines& lines, const ScanContext& made,
                                   std::vector<std::string>* logged);

}  // namespace dirweave
