// One walk over the all-files list's blocks, by the block rules: the scan
// and the thread that lists ahead of it both go by it, so that neither can
// read the list another way than the other.
#pragma once

#include <functional>

#include "platform/channels.h"
#include "state/settings.h"
#include "text/text.h"

namespace dirweave {

/// The next line of a list into *line; false once none is left. Raises what
/// reading raises (a line too long, a read that fails).
using ListLines = std::function<bool(Text* line)>;

/// The lines of an open channel, read as the run reads them.
ListLines ChannelLines(Channels& channels, int ch);

/// How a block of the list ended.
enum class BlockEnd : int {
  EndLine,  // a block-end line: the walk goes on and looks at that line again
  Rule,     // a rule line after a file row: the whole scan is over
  ListEnd,  // the list ran out inside the block
};

/// What a walk meets, in the list's order; n is the line's number in the
/// list, from 1.
class ListVisitor {
 public:
  virtual ~ListVisitor() = default;
  /// Every line the walk reads, before it looks at it.
  virtual void LineRead(const Text& /*line*/, long /*n*/) {}
  /// A header that opens a block of the YAPP area; false ends the walk here.
  virtual bool BlockBegins(const Text& dir, long n) = 0;
  /// A directory row, and a file row (a header met inside a block is one).
  virtual void DirRow(const Text& /*line*/, long /*n*/) {}
  virtual void FileRow(const Text& /*line*/, long /*n*/) {}
  /// The block is over, and how: line is the block-end or rule line (empty
  /// at the end of the list), n its number.
  virtual void BlockEnds(BlockEnd /*how*/, const Text& /*line*/, long /*n*/) {}
};

/// Walks a list to the end of the scan, as the run reads it: a header opens
/// a block, its lines go by the block rules, a block-end line is looked at
/// again as a header, a rule line after a file row ends the scan once one
/// more line has been read and passed over, and the list's end ends it
/// (also right after its last line has been examined, inside a block or
/// not).
void WalkList(const Settings& s, const ListLines& lines, ListVisitor& visitor);

}  // namespace dirweave
