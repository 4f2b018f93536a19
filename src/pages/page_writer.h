// The page writer: one directory block of the all-files list into its page.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "state/run_state.h"

namespace dirweave {

/// The captured listing of a block, indexed once: folded name field to the
/// size text of the first listing line that folds to it.
struct ListingIndex {
  bool built = false;
  std::unordered_map<std::string, Text> sizes;
  /// The files of the listing (not its directories), folded, in its order;
  /// twins (names that fold alike) each.
  std::vector<Text> files;
};

/// What DIR left for a block: the capture's text when the capture file got
/// all of it (a listing is never empty), so that it need not be read back;
/// empty, and the capture file is read (missing or short, as the disk left it).
struct Capture {
  std::string text;
};

/// Values that live for one call of WritePage.
struct BlockRows {
  Text LastFileName, RowDescription, SubDirName;
  const Capture* capture = nullptr;
  ListingIndex listing;
  /// The listed files that a file row of the block named (for ORPHANS).
  std::unordered_set<std::string> named;
};

/// How a block of the list ended.
enum class BlockEnd {
  EndLine,  // a block-end line: the scan goes on and looks at that line again
  Rule,     // a rule line after a file row: the whole scan is over
  ListEnd,  // the list ran out inside the block
};

/// The end of a block and the last line the page writer read (the block-end
/// or rule line; empty at the end of the list).
struct BlockEnding {
  BlockEnd how = BlockEnd::ListEnd;
  Text line;
};

/// Opens PagePath on the page channel (append for a later root block of the
/// run, otherwise output with the fifteen head lines), writes a row per
/// directory and file row of the block read from the list channel, and
/// closes the page. The page, capture and log channels are closed on return.
BlockEnding WritePage(RunState& s, const Capture& capture);

}  // namespace dirweave
