// The file-list scanner: finds the YAPP directory blocks of the all-files
// list, registers and captures each directory and hands the block to the page
// writer.
#pragma once

#include "pages/page_writer.h"
#include "state/run_state.h"

namespace dirweave {

/// Reads the list open on channel 1 to the end of the scan: the list runs out
/// (also right after its last line has been examined), or a rule line after a
/// file row stopped the scan. Shows a progress line per block closed by a
/// block-end line.
void ScanList(RunState& s);

/// With a header line in CurrentLine: appends the block's directory name to
/// CurrentDir when the path after the drive begins with YappName. A header
/// with nothing after the drive ("C:\", a lone "\") opens no block, and
/// neither does a last component holding "/" or being "." or "..".
void ParseHeader(RunState& s);

/// Registers CurrentDir, works out PagePath, CapturePath and ListDirBase, and
/// captures the directory's listing with DIR /ON.
Capture PrepareBlock(RunState& s);

}  // namespace dirweave
