#include "scan/listing_ahead.h"

#include <thread>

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
};

// The host directory a DOS directory is, canonical; empty when it has none.
std::string CanonicalDir(Services& sv, const std::string& dos) {
  try {
    return sv.fs.disk().RealPath(sv.fs.HostDir(sv.fs.FullName(dos)));
  } catch (const RunError&) {
    return {};
  }
}

bool Inside(const std::string& path, const std::string& dir) {
  return !path.empty() && !dir.empty() &&
         (path == dir || (path.compare(0, dir.size(), dir) == 0 && (dir == "/" || path[dir.size()] == '/')));
}

}  // namespace

struct ListingAhead::State {
  const Settings& s;
  std::unique_ptr<Disk> disk;
  DosFs fs;
  AheadQueue<Item> queue{kQueued, kQueuedBytes};
  std::thread thread;

  State(const Settings& settings, Services& sv, std::unique_ptr<Disk> own)
      : s(settings), disk(std::move(own)), fs(sv.fs, *disk) {}

  // Hands one listing over; false once the scan wants no more.
  bool Put(Item item) {
    std::size_t bytes = item.listed.text.size();
    return queue.Put(std::move(item), bytes);
  }

  // The blocks of the list as the scan meets them, by the scan's own walk:
  // each block's directory listed and handed over.
  struct Lister : ListVisitor {
    State& st;
    explicit Lister(State& state) : st(state) {}
    bool BlockBegins(const Text& dir, long) override {
      Item item{dir, {}};
      item.listed.text = DirListing(st.fs, ListedDir(st.s, dir), &item.listed.failure);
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
  // The run's own writes must not change what a listing shows.
  std::string area;
  try {
    area = CanonicalDir(sv, Value(s.listing_base));
  } catch (const RunError&) {
    return;
  }
  if (area.empty()) return;
  std::string list_dir, page_dir;
  try {
    list_dir = sv.fs.FullName(list_path).Parent().Text();
    page_dir = Value(s.block_page_directory);
  } catch (const RunError&) {
    return;
  }
  for (const std::string& dos : {page_dir, s.FbbDir, list_dir}) {
    std::string host = CanonicalDir(sv, dos.empty() ? std::string("\\") : dos);
    if (host.empty() || Inside(host, area)) return;
  }
  std::unique_ptr<Disk> disk = sv.listing_disk();
  if (!disk) return;
  state_ = std::make_unique<State>(s, sv, std::move(disk));
  state_->thread = std::thread([this, list_path] { state_->Run(list_path); });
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
  *listed = std::move(front->listed);
  state_->queue.Pop();
  return true;
}

}  // namespace dirweave
