// What a run tells whoever watches it: `dirweave --check`, which runs the run
// itself on an overlay of the disk and says what it met. A run of its own has
// no observer.
#pragma once

#include <string>

#include "text/text.h"

namespace dirweave {

struct MadeList;            // scan/list_maker.h
enum class BlockEnd : int;  // scan/list_walk.h

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// The scan's walk over the all-files list: every line read (n from 1),
  /// each block of the YAPP area begun and the DIR listing the scan got for
  /// it, each row, each block's end.
  virtual void ListLineRead(const Text& /*line*/, long /*n*/) {}
  virtual void BlockBegins(const Text& /*dir*/, long /*n*/, const std::string& /*listing*/) {}
  virtual void DirRow(const Text& /*line*/, long /*n*/) {}
  /// on_disk: the listing has the file (it has a row on the page).
  virtual void FileRow(const Text& /*line*/, long /*n*/, bool /*on_disk*/) {}
  virtual void BlockEnds(BlockEnd /*how*/, long /*n*/) {}
  /// A file a page links to: its full DOS name (or its directory's and its
  /// host name, for a long name) and its host path when the run knew it.
  virtual void Published(const std::string& /*shown*/, const std::string& /*host_path*/) {}
  /// With WEB_READ, a published file given read permission for everyone:
  /// what Disk::AddReadBits answered (1 made readable, 0 readable already,
  /// minus errno when it could not be).
  virtual void MadeReadable(const std::string& /*shown*/, const std::string& /*host_path*/, int /*made*/) {}
  /// A line added to the mismatch log.
  virtual void Logged(const Text& /*line*/) {}
  /// The list a MAKE_LIST run made, before its scan.
  virtual void ListMade(const MadeList& /*made*/) {}
  /// A message put whole into the import file.
  virtual void Mailed(const std::string& /*message*/) {}
  /// The report is done (its message out, or none due) and the clean-up of
  /// a run without error comes next: what the run found is all on disk.
  virtual void Reported() {}
};

}  // namespace dirweave
