// A thread that lists the directories of the next blocks ahead of the scan,
// so that listing and stating them overlaps the writing of the pages. It
// reads the list by the scan's own walk, on a disk and drive map of its
// own, and hands each block's DIR listing over in the list's order through a
// bounded queue. It writes nothing, and lists no directory whose listing
// the run's own writes may change.
#pragma once

#include <memory>
#include <string>

#include "platform/commands.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

class ListingAhead {
 public:
  /// Starts the thread on the list at list_path (a DOS name) when the host
  /// allows one (Services::listing_disk) and the directories the run writes
  /// in can be told: the page directory, the FBB directory and the list's
  /// directory, by device and inode. A block's directory that is one of
  /// them or the one above one (whose listing shows its date), or that lies
  /// under the page directory, through a link or a bind mount as well, is
  /// left to the scan. Without a thread Take always says no.
  ListingAhead(const Settings& s, Services& sv, const std::string& list_path);
  /// Stops the thread and waits for it.
  ~ListingAhead();
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  /// The next block's listing, when the thread made it for a block of this
  /// directory; false otherwise: the scan lists it itself (and the thread is
  /// stopped if it went another way than the scan).
  bool Take(const Text& dir, Listed* listed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dirweave
