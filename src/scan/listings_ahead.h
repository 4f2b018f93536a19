// The listings of the list maker's next directories, made in their order on
// a thread of its own, so that listing and stating them overlaps the reading
// of labels and the writing of the list.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dosfs.h"
#include "scan/ahead_queue.h"
#include "state/services.h"

namespace dirweave {

/// A directory's entries as DosFs::ListVisible gives them, and its result.
struct VisibleListing {
  int result = 0;
  std::vector<DosEntry> entries;
  std::vector<HostEntry> others;
};

/// The listings of the host directories given, in their order, on a disk
/// and drive map of the thread's own where the host gives one (none with
/// fewer than two directories). Each directory is listed once, by the
/// thread or, once it has none, by the caller.
class ListingsAhead {
 public:
  ListingsAhead(Services& sv, std::vector<std::string> hosts);
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  /// The next directory's listing; false when the thread has none (the
  /// caller lists that directory itself, and so all after it).
  bool Next(VisibleListing* out);

 private:
  // At most this many listings, and entries of them, wait for their blocks.
  static constexpr std::size_t kListingsAhead = 64;
  static constexpr std::size_t kEntriesAhead = 32768;

  std::unique_ptr<Disk> disk_;
  std::optional<DosFs> fs_;
  std::vector<std::string> hosts_;
  AheadQueue<VisibleListing> queue_{kListingsAhead, kEntriesAhead};
  bool done_ = false;
  std::thread thread_;
};

}  // namespace dirweave
