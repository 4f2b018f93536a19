// The bounded queue between a thread that makes things ahead (listings of
// the next directories) and the one that takes them in their order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace dirweave {

/// Items in the order they were put, at most `items` of them and `weight`
/// of their weights (but always one). A wake-up for every item would cost
/// more than many items: a full queue lets the maker go on only once the
/// taker has taken half of it, and a taker that found it empty is woken
/// once a few items wait (an eighth of the queue, or of its weight) or the
/// maker is done. Each side wakes the other only when it waits.
template <typename Item>
class AheadQueue {
 public:
  AheadQueue(std::size_t items, std::size_t weight) : items_(items), weight_(weight) {}

  /// Puts an item of the given weight, waiting while the queue is full;
  /// false (the item dropped) once the queue is stopped.
  bool Put(Item item, std::size_t weight) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (Full()) {
      maker_waits_ = true;
      room_.wait(lock, [&] { return stopped_ || HalfEmpty(); });
      maker_waits_ = false;
    }
    if (stopped_) return false;
    held_ += weight;
    queue_.push_back(Entry{std::move(item), weight});
    if (taker_waits_ && Some()) ready_.notify_one();
    return true;
  }

  /// The maker has put its last item.
  void Finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    ready_.notify_all();
  }

  /// Waits for the next item; nullptr once the maker has finished and all
  /// was taken. The item stays first until Pop.
  Item* Front() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!finished_ && queue_.empty()) {
      taker_waits_ = true;
      ready_.wait(lock, [&] { return finished_ || Some(); });
      taker_waits_ = false;
    }
    return queue_.empty() ? nullptr : &queue_.front().item;
  }

  /// Drops the first item (after Front gave it).
  void Pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= queue_.front().weight;
    queue_.pop_front();
    if (maker_waits_ && HalfEmpty()) room_.notify_one();
  }

  /// Drops every item and makes Put return false from now on.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    queue_.clear();
    held_ = 0;
    room_.notify_all();
  }

 private:
  struct Entry {
    Item item;
    std::size_t weight;
  };
  bool Full() const { return !queue_.empty() && (queue_.size() >= items_ || held_ >= weight_); }
  bool HalfEmpty() const { return queue_.size() <= items_ / 2 && held_ <= weight_ / 2; }
  bool Some() const { return !queue_.empty() && (queue_.size() >= items_ / 8 || held_ >= weight_ / 8); }

  const std::size_t items_, weight_;
  std::mutex mutex_;
  std::condition_variable room_;   // the maker waits for the queue to drain
  std::condition_variable ready_;  // the taker waits for an item
  bool maker_waits_ = false, taker_waits_ = false;
  std::deque<Entry> queue_;
  std::size_t held_ = 0;
  bool stopped_ = false, finished_ = false;
};

}  // namespace dirweave
