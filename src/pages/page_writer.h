// The page writer: one directory block of the all-files list into its page.
#pragma once

#include <string>
#include <unordered_map>

#include "state/run_state.h"

namespace dirweave {

/// The captured listing of a block, indexed once: folded name field to the
/// size text of the first listing line that folds to it.
struct ListingIndex {
  bool built = false;
  std::unordered_map<std::string, Text> sizes;
};

/// Values that live for one call of WritePage.
struct BlockRows {
  Text LastFileName, RowDescription, SubDirName;
  ListingIndex listing;
};

/// Opens PagePath on channel 2 (append for a later root block of the run,
/// otherwise output with the fifteen head lines), writes a row per directory
/// and file row of the block read from channel 1, and closes the page. Sets
/// BlockEnded at a block-end line, ScanStopped at a rule line after a file
/// row; neither when the list ends. Channels 2, 3 and 4 are closed on return.
void WritePage(RunState& s);

}  // namespace dirweave
