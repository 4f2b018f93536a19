// The pages of a MAKE_LIST run for the directories no block of the list can
// give a page (deeper ones, long names, an extension, the root's own name):
// each in index.htm in a folder of the page directory that mirrors its host
// path below the YAPP root, its rows from the disk and the labels.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/list_maker.h"
#include "state/run_record.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// One directory's page in a folder.
struct FolderPage {
  std::string name;         // its host name
  std::string host;         // the directory on the host
  std::string rel;          // its host path below the YAPP root ("ham/deep")
  std::string dos;          // how the log names it: its parent's name + "\" + its name upper-cased
  std::string key;          // where its labels are found
  std::string label;        // its own label: the description of its row
  std::string page;         // its page on the host: <page directory>/<rel>/index.htm
  std::string parent_page;  // its parent's page on the host
  HostStat st;
  std::vector<std::size_t> children;  // its sub-directories' pages, in DIR /ON order
};

/// What the folder pages of a run come to, found before the scan.
struct FolderPlan {
  std::string page_dir;           // the page directory on the host
  std::vector<FolderPage> pages;  // in pre-order, DIR /ON order
  /// The folder pages of a block's sub-directories, by the name the scan
  /// gives the block, in DIR /ON order.
  std::unordered_map<std::string, std::vector<std::size_t>> of_block;
  /// The mismatch log's lines of what the pages leave out, the list's among
  /// them, directory by directory in pre-order: a directory's own lines,
  /// then those of its sub-directories that get no page.
  std::vector<Text> lines;
};

/// Walks the directories below the list's blocks that get folder pages,
/// listing each once, and writes each page whole with its tail, its folders
/// made where missing: a folder that cannot be made (a file or a link where
/// it must be) leaves its directory out, as a twin of another directory's
/// name does; a link back to a directory met is not walked again. The plan
/// is what the list's pages need of them: their rows and the log's lines.
FolderPlan MakeFolderPages(const Settings& s, Services& sv, const MadeList& made);

/// The row of a folder page on the page being written in host directory
/// from_dir.
void WriteRowOf(Channels& ch, int channel, const Settings& s, const FolderPage& p, const std::string& from_dir);

}  // namespace dirweave
