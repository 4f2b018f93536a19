#include "scan/labels.h"

#include <algorithm>
#include <cstring>


namespace dirweave {
namespace {

constexpr std::size_t kSizes[2] = {kLabelRecord32, kLabelRecord64};
// Records read at once at most: neighbours cost one read.
constexpr std::size_t kRun = 1024;
// Records between two wanted ones that are read rather than skipped: copying
// a few kilobytes costs less than another read.
constexpr std::uint32_t kGap = 32;
// Record numbers of a directory walked at once.
constexpr std::size_t kChunk = 1 << 16;

// The bytes of a field up to its first NUL.
std::string_view Field(const char* at, std::size_t size) {
  const char* end = static_cast<const char*>(std::memchr(at, '\0', size));
  return std::string_view(at, end ? static_cast<std::size_t>(end - at) : size);
}

std::int64_t LittleEndian(const char* at, int bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  std::uint64_t n = 0;
  for (int k = bytes - 1; k >= 0; --k) n = (n << 8) | b[k];
  return bytes == 4 ? static_cast<std::int32_t>(n) : static_cast<std::int64_t>(n);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A record's first bytes as FBB writes every used one: "C:\".
bool NamesAsFbbDoes(const char* head) { return IsLetter(head[0]) && head[1] == ':' && head[2] == '\\'; }

// The path of a label into *out, its old bytes dropped (its room kept: the
// records of a large file cost no allocation each).
void LabelPathInto(std::string_view stored, std::string* out) {
  if (stored.size() >= 2 && IsLetter(stored[0]) && stored[1] == ':') stored.remove_prefix(2);
  out->resize(stored.size());
  char* const begin = out->data();
  char* put = begin;
  for (char c : stored) {
    if (c == '\\' && (put == begin || put[-1] == '\\')) continue;
    *put++ = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (put != begin && put[-1] == '\\') --put;
  out->resize(static_cast<std::size_t>(put - begin));
}

// Reads up to n bytes at offset into buf, as many as the file holds; the
// bytes read, or minus errno.
long ReadFully(const Labels& labels, char* buf, std::size_t n, std::uint64_t offset) {
  std::size_t held = 0;
  while (held < n) {
    long got = labels.disk->ReadAt(labels.fd, buf + held, n - held, offset + held);
    if (got < 0) return got;
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  return static_cast<long>(held);
}

// Indexes the records of the given size, front to back; feeds each byte
// read to finder when there is one. Minus errno when the file cannot be read.
int IndexAs(Labels* labels, std::size_t size, RecordSizeFinder* finder) {
  labels->records.clear();
  labels->record = size;
  std::vector<char> buf(kLabelRecord32 * kLabelRecord64 * 16);  // whole records of either size
  std::string path, last_dir;
  RecordList* last = nullptr;  // the directory of the record before
  std::uint64_t offset = 0;
  std::uint32_t number = 0;
  for (;;) {
    long got = ReadFully(*labels, buf.data(), buf.size(), offset);
    if (got < 0) return static_cast<int>(got);
    const std::size_t held = static_cast<std::size_t>(got);
    if (finder) finder->Feed(buf.data(), held);
    const std::size_t whole = held / size * size;
    for (std::size_t k = 0; k < whole; k += size, ++number) {
      if (number >= 0x80000000u) return 0;  // beyond what a record number holds
      const char* record = buf.data() + k;
      if (record[0] == '\0') continue;  // a free record
      LabelPathInto(Field(record, 80), &path);
      std::size_t cut = path.rfind('\\');
      if (cut == std::string::npos) continue;  // names no file of a directory
      std::string_view dir(path.data(), cut);
      if (!last || dir != last_dir) {
        last_dir.assign(dir);
        last = &labels->records[last_dir];
      }
      last->Add(number);
    }
    offset += whole;
    if (held < buf.size()) {
      labels->torn_bytes = held - whole;
      return 0;
    }
  }
}

}  // namespace

std::string LabelPath(std::string_view stored) {
  std::string out;
  LabelPathInto(stored, &out);
  return out;
}

bool DecodeLabel(const char* record, std::size_t size, Label* label) {
  if (record[0] == '\0') return false;
  LabelPathInto(Field(record, 80), &label->path);
  label->text.assign(Field(record + 80, 39));
  for (char& c : label->text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';  // no label may break a line
  // After the name (80), the label (40) and the owner (8): the upload number
  // and the creation time, 4 bytes each in 160-byte records, 8 in 168-byte ones.
  int number_bytes = size == kLabelRecord64 ? 8 : 4;
  label->created = LittleEndian(record + 128 + number_bytes, number_bytes);
  return true;
}

void RecordSizeFinder::Feed(const char* bytes, std::size_t n) {
  for (int i = 0; i < 2; ++i) {
    const std::size_t size = kSizes[i];
    std::size_t off = static_cast<std::size_t>(length_ % size);
    for (std::size_t k = 0; k < n;) {
      std::size_t step = std::min(size - off, n - k);
      for (std::size_t j = off; j < 3 && j < off + step; ++j) head_[i][j] = bytes[k + j - off];
      off += step;
      k += step;
      if (off == size) {  // a whole record
        if (NamesAsFbbDoes(head_[i])) ++good_[i];
        off = 0;
      }
    }
  }
  length_ += n;
}

std::size_t RecordSizeFinder::Size() const {
  if (good_[0] != good_[1]) return good_[1] > good_[0] ? kLabelRecord64 : kLabelRecord32;
  bool by32 = length_ % kLabelRecord32 == 0, by64 = length_ % kLabelRecord64 == 0;
  return by64 && !by32 ? kLabelRecord64 : kLabelRecord32;
}

int IndexLabels(Disk& disk, int fd, Labels* labels) {
  labels->disk = &disk;
  labels->fd = fd;
  labels->torn_bytes = 0;
  // One pass in the common case (its first window read once more for the
  // guess): the record size guessed from the first window is indexed with
  // while the whole file tells the true one; only a file whose first window
  // misleads is indexed again.
  std::vector<char> first(kLabelRecord32 * kLabelRecord64 * 16);
  long got = ReadFully(*labels, first.data(), first.size(), 0);
  if (got < 0) return static_cast<int>(got);
  RecordSizeFinder guess;
  guess.Feed(first.data(), static_cast<std::size_t>(got));
  first = {};
  RecordSizeFinder finder;
  int indexed = IndexAs(labels, guess.Size(), &finder);
  if (indexed < 0 || finder.Size() == labels->record) return indexed;
  return IndexAs(labels, finder.Size(), nullptr);
}

int ReadRecords(const Labels& labels, const std::vector<std::uint32_t>& numbers,
                const std::function<void(std::uint32_t number, const char* record)>& each) {
  if (labels.fd < 0) return 0;
  std::vector<char> buf;
  const std::size_t size = labels.record;
  for (std::size_t k = 0; k < numbers.size();) {
    // A window from this record to the last one near enough after it, read
    // at once; the records between are passed over.
    const std::uint32_t first = numbers[k];
    std::size_t end = k + 1;
    while (end < numbers.size() && numbers[end] > numbers[end - 1] && numbers[end] - numbers[end - 1] <= kGap &&
           numbers[end] - first < kRun)
      ++end;
    buf.resize((numbers[end - 1] - first + 1) * size);
    long held = ReadFully(labels, buf.data(), buf.size(), static_cast<std::uint64_t>(first) * size);
    if (held < 0) return static_cast<int>(held);
    for (std::size_t r = k; r < end; ++r) {
      std::size_t at = static_cast<std::size_t>(numbers[r] - first) * size;
      if (at + size > static_cast<std::size_t>(held)) break;  // the file shrank meanwhile
      if (buf[at] != '\0') each(numbers[r], buf.data() + at);  // else a free record
    }
    k = end;
  }
  return 0;
}

int ReadLabels(const Labels& labels, const std::vector<std::uint32_t>& numbers,
               const std::function<void(std::uint32_t number, Label& label)>& each) {
  Label label;
  return ReadRecords(labels, numbers, [&](std::uint32_t number, const char* record) {
    DecodeLabel(record, labels.record, &label);
    each(number, label);
  });
}

int ForEachLabel(const Labels& labels, const std::string& dir,
                 const std::function<void(std::uint32_t number, Label& label)>& each) {
  auto at = labels.records.find(dir);
  if (at == labels.records.end()) return 0;
  return at->second.ForEachChunk(kChunk, [&](const std::vector<std::uint32_t>& numbers) {
    return ReadLabels(labels, numbers, each);
  });
}

void RecordList::Add(std::uint32_t number) {
  if (count_ > 0 && number == last_ + 1) {
    if (!items_.empty() && (items_.back() & kRun) && items_.back() != ~0u)
      ++items_.back();
    else
      items_.push_back(kRun | 1);
  } else {
    items_.push_back(number);
  }
  last_ = number;
  ++count_;
}

int RecordList::ForEachChunk(std::size_t chunk,
                             const std::function<int(const std::vector<std::uint32_t>&)>& each) const {
  std::vector<std::uint32_t> numbers;
  numbers.reserve(std::min(chunk, count_));
  auto put = [&](std::uint32_t n) {
    numbers.push_back(n);
    if (numbers.size() < chunk) return 0;
    int done = each(numbers);
    numbers.clear();
    return done;
  };
  std::uint32_t at = 0;
  for (std::uint32_t item : items_) {
    if (item & kRun) {
      for (std::uint32_t k = 0; k < (item & ~kRun); ++k)
        if (int done = put(++at)) return done;
    } else if (int done = put(at = item)) {
      return done;
    }
  }
  return numbers.empty() ? 0 : each(numbers);
}

}  // namespace dirweave
