#include "scan/listings_ahead.h"

namespace dirweave {

ListingsAhead::ListingsAhead(Services& sv, std::vector<std::string> hosts) {
  if (!sv.listing_disk || !sv.start_thread || hosts.size() < 2) return;
  disk_ = sv.listing_disk();
  if (!disk_) return;
  fs_.emplace(sv.fs, *disk_);
  hosts_ = std::move(hosts);
  // Where no thread can be had, Next has none: the caller lists them all.
  sv.start_thread(&thread_, [this] {
    try {
      for (const std::string& host : hosts_) {
        VisibleListing l;
        l.result = fs_->ListVisible(host, &l.entries, &l.others);
        std::size_t weight = l.entries.size() + l.others.size();
        if (!queue_.Put(std::move(l), weight)) return;
      }
    } catch (...) {
      // The blocks left list their directories themselves.
    }
    queue_.Finish();
  });
}

ListingsAhead::~ListingsAhead() {
  queue_.Stop();
  if (thread_.joinable()) thread_.join();
}

bool ListingsAhead::Next(VisibleListing* out) {
  if (!thread_.joinable() || done_) return false;
  VisibleListing* front = queue_.Front();
  if (!front) {
    done_ = true;
    return false;
  }
  *out = std::move(*front);
  queue_.Pop();
  return true;
}

}  // namespace dirweave
