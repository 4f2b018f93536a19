// The all-files list made from the disk and FBB's labels (`dirweave
// --make-list`), in the layout the scanner reads: LinFBB writes none.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scan/labels.h"
#include "state/run_state.h"

namespace dirweave {

/// The list of the YAPP area of the settings in s: a block for the YAPP root
/// and one for each of its sub-directories, in DIR /ON order, each a header,
/// a rule line, the directory rows (root only) and the file rows with their
/// labels, and a block-end line; CR LF, CP437. Labels whose file is gone are
/// rows of size 0 dated by the label, so that a run reports them missing.
/// Deeper directories and host names that are no 8.3 names are left out, each
/// with a line in *notes. Each block goes to write as it is made, so that the
/// list is never held whole. Errors as the DOS names' (76 for a missing area).
void MakeList(RunState& s, const Labels& labels, std::vector<std::string>* notes,
              const std::function<void(const std::string& block)>& write);

/// A file row of the list: the name padded to 12 columns, the size in
/// columns 13-19 (over 9,999,999 bytes in kilobytes with "K"), a blank, the
/// date DD-MM-YY, a blank, the label from column 30.
std::string FileRow(const std::string& name, std::uint64_t size, std::int64_t mtime,
                    const std::string& label);

}  // namespace dirweave
