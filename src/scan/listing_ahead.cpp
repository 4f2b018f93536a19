#include "scan/listing_ahead.h"

#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "scan/ahead_queue.h"
#include "scan/list_grammar.h"
#include "scan/list_walk.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// At most this many listings, and bytes of them, wait in the queue.
constexpr std::size_t kQueued = 64;
constexpr std::size_t kQueuedBytes = 8 << 20;

struct Item {
  Text dir;
  Listed listed;
  bool by_scan = false;  // the run's own writes may show in its listing: the scan makes it
};

// Which directory a host path is, links and bind mounts followed.
using DirId = std::pair<std::uint64_t, std::uint64_t>;

bool IdOf(Disk& disk, const std::string& host, DirId* id) {
  HostStat st;
  if (disk.Stat(host, &st) < 0 || !st.is_dir) return false;
  *id = {st.dev, st.ino};
  return true;
}

bool IdOf(const HostStat& st, DirId* id) {
  if (!st.is_dir || st.ino == 0) return false;
  *id = {st.dev, st.ino};
  return true;
}

}  // namespace

/// The directories whose listings the run's own writes change while the
/// scan goes on: the page directory and what lies under it (pages, and the
/// folders pages may have), the FBB directory (register, log, captures) and
/// the list's directory; and the directory above each, whose listing shows
/// its date. Known by device and inode, so that a directory of the area
/// that is one of them through a symbolic link or a bind mount is known too.
struct Written {
  DirId page{};
  std::vector<DirId> exact;  // listed by the scan when a block's directory is one of these
  std::map<DirId, bool> known;  // directories met, and whether they are or lie under the page directory

  // True when a directory's listing may show what the run writes (st: what
  // stat said of it). One that cannot be looked at is the scan's to list.
  bool Shows(Disk& disk, const std::string& host, const HostStat& st) {
    DirId id;
    if (!IdOf(st, &id)) return true;
    for (const DirId& e : exact)
      if (e == id) return true;
    // Up through ".." (the directory's real parent, wherever a link led to
    // it) to the root, or to a directory met before.
    std::vector<DirId> path;
    std::string at = host;
    bool under = false;
    for (DirId cur = id;;) {
      if (auto seen = known.find(cur); seen != known.end()) {
        under = seen->second;
        break;
      }
      path.push_back(cur);
      if (cur == page) {
        under = true;
        break;
      }
      at += "/..";
      DirId up;
      if (!IdOf(disk, at, &up)) return true;
      if (up == cur) break;  // the root
      cur = up;
    }
    // The directories above are met again by the next blocks; the block's
    // own is not, and is not kept (an area of 100,000 directories).
    for (std::size_t k = 1; k < path.size(); ++k) known[path[k]] = under;
    return under;
  }
};

struct ListingAhead::State {
  const Settings& s;
  std::unique_ptr<Disk> disk;
  DosFs fs;
  Written written;
  AheadQueue<Item> queue{kQueued, kQueuedBytes};
  std::thread thread;

  State(const Settings& settings, Services& sv, std::unique_ptr<Disk> own, Written w)
      : s(settings), disk(std::move(own)), fs(sv.fs, *disk), written(std::move(w)) {}

  // Hands one listing over; false once the scan wants no more.
  bool Put(Item item) {
    std::size_t bytes = item.listed.text.size();
    return queue.Put(std::move(item), bytes);
  }

  // The blocks of the list as the scan meets them, by the scan's own walk:
  // each block's directory listed and handed over, or left to the scan.
  struct Lister : ListVisitor {
    State& st;
    explicit Lister(State& state) : st(state) {}
    bool BlockBegins(const Text& dir, long) override {
      Item item{dir, {}, false};
      const std::string listed = ListedDir(st.s, dir);
      std::string host;
      HostStat self;
      try {
        host = st.fs.HostDir(st.fs.FullName(listed), &self);
      } catch (const RunError&) {
        // No such directory: nothing the run writes can show in its listing.
      }
      if (!host.empty() && st.written.Shows(*st.disk, host, self))
        item.by_scan = true;
      else
        item.listed.text = DirListing(st.fs, listed, &item.listed.failure);
      return st.Put(std::move(item));
    }
  };

  void Run(const std::string& list_path) {
    try {
      Channels ch(fs);
      ch.Open(kListChannel, list_path, OpenMode::Input);
      Lister lister(*this);
      WalkList(s, ChannelLines(ch, kListChannel), lister);
    } catch (...) {
      // The scan meets whatever stopped this reader itself.
    }
    Finish();
  }

  void Finish() { queue.Finish(); }

  void Stop() {
    queue.Stop();
    if (thread.joinable()) thread.join();
  }
};

ListingAhead::ListingAhead(const Settings& s, Services& sv, const std::string& list_path) {
  if (!sv.listing_disk) return;
  // The directories the run writes in during the scan, by what they are on
  // the disk: a run that cannot tell them lists everything itself.
  Written w;
  Disk& disk = sv.fs.disk();
  try {
    std::vector<std::string> dirs = {Value(s.BlockPageDirectory), s.FbbDir.empty() ? std::string("\\") : s.FbbDir,
                                     sv.fs.FullName(list_path).Parent().Text()};
    for (std::size_t k = 0; k < dirs.size(); ++k) {
      std::string host = sv.fs.HostDir(sv.fs.FullName(dirs[k]));
      DirId id, up;
      if (!IdOf(disk, host, &id) || !IdOf(disk, host + "/..", &up)) return;
      if (k == 0) w.page = id;
      w.exact.push_back(id);
      w.exact.push_back(up);
    }
  } catch (const RunError&) {
    return;
  }
  std::unique_ptr<Disk> own = sv.listing_disk();
  if (!own || !sv.start_thread) return;
  state_ = std::make_unique<State>(s, sv, std::move(own), std::move(w));
  State* state = state_.get();
  // No thread to be had: the scan lists every directory itself.
  if (!sv.start_thread(&state->thread, [state, list_path] { state->Run(list_path); })) state_.reset();
}

ListingAhead::~ListingAhead() {
  if (state_) state_->Stop();
}

bool ListingAhead::Take(const Text& dir, Listed* listed) {
  if (!state_) return false;
  Item* front = state_->queue.Front();
  if (!front) return false;
  if (front->dir != dir) {  // the thread read the list another way: the scan goes on alone
    state_->Stop();
    state_.reset();
    return false;
  }
  bool made = !front->by_scan;
  if (made) *listed = std::move(front->listed);
  state_->queue.Pop();
  return made;
}

}  // namespace dirweave
