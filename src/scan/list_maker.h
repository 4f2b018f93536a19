// The all-files list made from the disk and FBB's labels (`dirweave
// --make-list`, and a run with MAKE_LIST), in the layout the scanner reads:
// LinFBB writes none.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/labels.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// What the list leaves out of a directory it publishes: the pages can show
/// only the YAPP root and its sub-directories, and only names DOS can hold.
struct LeftOut {
  enum class Why {
    NotDosName,  // a host name that is no valid 8.3 name: DIR never lists it
    Deeper,      // a directory below the second level: no page can have it
    Unlistable,  // a DOS name whose row would read as a rule or block-end line
  };
  Why why = Why::NotDosName;
  std::string dir;        // the full DOS name of the directory it lies in
  std::string host_name;  // its name as it lies on the host
  std::string host_path;
};

/// What making the list came to, for the console and the mismatch log.
struct MadeList {
  std::string list;    // the full DOS name of the list written
  std::string labels;  // the full DOS name of LABELS_FILE; empty without the key
  bool labels_missing = false;  // LABELS_FILE names no file: descriptions are empty
  std::size_t record = 0;       // the label file's record size
  std::size_t torn_bytes = 0;   // a last record cut short, left unread
  std::vector<LeftOut> left_out;
};

/// The list of the YAPP area of the settings in s: a block for the YAPP root
/// and one for each of its sub-directories, in DIR /ON order, each a header,
/// a rule line, the directory rows (root only) and the file rows with their
/// labels, and a block-end line; CR LF, CP437. Labels whose file is gone are
/// rows of size 0 dated by the label, so that a run reports them missing.
/// What cannot be published goes to *left_out, but for the file being
/// written (the new list, when it lies in the area: own_file, a host path).
/// Each block goes to write as it is made, so that the list is never held
/// whole. A missing YAPP area is error 76 naming it.
void MakeList(const Settings& s, Services& sv, const Labels& labels, std::vector<LeftOut>* left_out,
              const std::function<void(const std::string& block)>& write, const std::string& own_file = {});

/// Opens and indexes LABELS_FILE into *labels (nothing without the key). A
/// name that is not there is no error: a BBS on which nobody has labelled a
/// file yet has no label file. One that cannot be read, or is no plain file,
/// is the error of an input file naming it.
void OpenLabels(const Settings& s, Services& sv, Labels* labels, MadeList* made);

/// Makes ALLFILES_PATH + ALLFILES_NAME: the labels opened, the list written
/// into a file of its own name beside the old one and renamed over it once
/// whole, so that a run never reads half a list, and the old list stays as it
/// was on any failure. What a killed maker left under such a name goes first.
MadeList MakeListFile(const Settings& s, Services& sv);

/// What the labels of a label file come to against the disk, by the rules
/// the list is made with.
struct LabelCensus {
  long on_disk = 0;        // name a file or directory on disk: its row's label
  long vanished = 0;       // name a file gone from disk: a row the run reports missing
  long unpublished = 0;    // name what no page can show: deeper, no 8.3 name, outside the area
};

/// Counts the labels of an indexed label file against the YAPP area of the
/// settings in s. Errors as MakeList's.
LabelCensus CountLabels(const Settings& s, Services& sv, const Labels& labels);

}  // namespace dirweave
