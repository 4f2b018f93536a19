// The file-list scanner: finds the YAPP directory blocks of the all-files
// list, registers and lists each directory, and reads the block's rows into
// its page.
#pragma once

#include "pages/listing_matcher.h"
#include "scan/folder_pages.h"
#include "scan/list_maker.h"
#include "state/run_record.h"
#include "state/services.h"
#include "scan/listing_ahead.h"
#include "state/settings.h"

namespace dirweave {

/// A block of the YAPP area, as PrepareBlock made it ready.
struct Block {
  Text dir;         // the block's directory (YappName for the YAPP root)
  Text page;       // the page's DOS name
  Listed listing;  // the DIR /ON listing of its directory
  /// The files of long names a page of a MAKE_LIST run shows from the disk,
  /// in DIR /ON order.
  std::vector<LongName> long_names;
  std::string host;  // the directory on the host (a MAKE_LIST run's)
  /// A MAKE_LIST page's host names of the list's rows, by their DOS names,
  /// twins in byte order: each row shows and links its own host file.
  std::unordered_map<std::string, std::vector<std::string>> host_names;
  /// The files of the directory that a MAKE_LIST run left out of the list
  /// with a line of their own: no orphans.
  std::vector<std::string> left_out;
  /// What is private there (the run's files, the pages, the mail), by the
  /// rule of the list that was made: no orphans.
  const PrivateFiles* private_files = nullptr;
  PrivateFiles::InDir private_in;
  /// The pages in folders of its sub-directories (a MAKE_LIST run's): their
  /// rows among the page's directory rows.
  const FolderPlan* folder_plan = nullptr;
  const std::vector<std::size_t>* folder_pages = nullptr;
};

/// Reads the list open on the list channel to the end of the scan: the list
/// runs out (also right after its last line has been examined), or a rule
/// line after a file row stopped the scan. Shows a progress line per block
/// closed by a block-end line. made is the list this run made (MAKE_LIST), or
/// null: it says where the long names of its pages lie.
void ScanList(const Settings& s, Services& sv, RunRecord& rec, const MadeList* made = nullptr,
              const FolderPlan* folders = nullptr);

/// Registers a block's directory, names its page, and lists it as DIR /ON
/// does (the listing made ahead, when ahead has it); with
/// a list of the run's own (made), the directory's long-named files too.
Block PrepareBlock(const Settings& s, Services& sv, RunRecord& rec, const Text& dir,
                   const MadeList* made = nullptr, ListingAhead* ahead = nullptr, const FolderPlan* folders = nullptr);

}  // namespace dirweave
