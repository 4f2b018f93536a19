// The listing matcher: one file row of a block checked against the block's
// captured DIR listing.
#pragma once

#include "pages/page_writer.h"
#include "state/run_state.h"

namespace dirweave {

/// The name field of a listing line (columns 1-12, trimmed) folded into a
/// file name: the first blank becomes ".", later blanks are dropped.
Text FoldNameField(std::string_view field);

/// Adds one line of a DIR listing to an index: its folded name field and its
/// size field (columns 13-27); the first line of a name is the one kept. An
/// entry line of a file (not the head, the tail, "." or a directory, nor
/// "File not found") is also added to the index's files, twins included.
void AddListingLine(ListingIndex& index, std::string_view line);

/// Appends a line to the mismatch log on the log channel (opened at the
/// first line, each line written through at once, so that it is in the file
/// whatever the run does next) and sets MismatchSeen. The channel stays open
/// until the block's end closes it.
void LogMismatch(RunState& s, const Text& line);

/// With ORPHANS set, after a block: every file of the block's listing that no
/// file row named goes to the mismatch log as a missing file does, ending
/// " non in elenco", and counts as a mismatch.
void LogOrphans(RunState& s, BlockRows& rows);

/// With a file row and its description in rows.RowDescription: sets
/// rows.LastFileName; writes the file's "yapp:" row on the page channel when
/// the capture lists it, otherwise appends " non esiste" to the mismatch log
/// on the log channel (opened at the block's first missing file, each line
/// written through) and sets MismatchSeen. The capture is indexed once per
/// block into rows.listing, from the text DIR wrote or else from the capture
/// file (on the capture channel); the first matching line decides.
void MatchFileRow(RunState& s, BlockRows& rows, const Text& row);

}  // namespace dirweave
