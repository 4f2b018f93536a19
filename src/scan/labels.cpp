#include "scan/labels.h"

#include <algorithm>
#include <cstring>


namespace dirweave {
namespace {

constexpr std::size_t kSizes[2] = {kLabelRecord32, kLabelRecord64};
// Records read at once: neighbours cost one read.
constexpr std::size_t kRun = 1024;

std::string Field(const char* at, std::size_t size) {
  const char* end = static_cast<const char*>(std::memchr(at, '\0', size));
  return std::string(at, end ? static_cast<std::size_t>(end - at) : size);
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

// Reads the records [first, first + count) into buf; returns the bytes read
// (fewer when the file shrank meanwhile), or minus errno.
long ReadRecords(const Labels& labels, std::uint32_t first, std::size_t count, std::vector<char>& buf) {
  buf.resize(count * labels.record);
  long moved = labels.disk->Seek(labels.fd, static_cast<long>(first) * static_cast<long>(labels.record),
                                 From::Start);
  if (moved < 0) return moved;
  std::size_t held = 0;
  while (held < buf.size()) {
    long got = labels.disk->Read(labels.fd, buf.data() + held, buf.size() - held);
    if (got < 0) return got;
    if (got == 0) break;
    held += static_cast<std::size_t>(got);
  }
  return static_cast<long>(held);
}

}  // namespace

std::string LabelPath(std::string_view stored) {
  if (stored.size() >= 2 && IsLetter(stored[0]) && stored[1] == ':') stored.remove_prefix(2);
  std::string out;
  out.reserve(stored.size());
  for (char c : stored) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool DecodeLabel(const char* record, std::size_t size, Label* label) {
  if (record[0] == '\0') return false;
  label->path = LabelPath(Field(record, 80));
  label->text = Field(record + 80, 39);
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
  std::vector<char> buf(kLabelRecord32 * kLabelRecord64 * 16);  // whole records of either size
  // First the record size, from the whole file; then the index.
  RecordSizeFinder finder;
  for (long got; (got = disk.Read(fd, buf.data(), buf.size())) != 0;) {
    if (got < 0) return static_cast<int>(got);
    finder.Feed(buf.data(), static_cast<std::size_t>(got));
  }
  const std::size_t size = labels->record = finder.Size();
  long start = disk.Seek(fd, 0, From::Start);
  if (start < 0) return static_cast<int>(start);
  std::size_t held = 0;
  std::uint32_t number = 0;
  Label label;
  for (;;) {
    long got = disk.Read(fd, buf.data() + held, buf.size() - held);
    if (got < 0) return static_cast<int>(got);
    held += static_cast<std::size_t>(got);
    std::size_t whole = held / size * size;
    for (std::size_t k = 0; k < whole; k += size, ++number) {
      if (!DecodeLabel(buf.data() + k, size, &label)) continue;
      std::size_t cut = label.path.rfind('\\');
      if (cut == std::string::npos) continue;  // names no file of a directory
      labels->records[label.path.substr(0, cut)].push_back(number);
    }
    std::memmove(buf.data(), buf.data() + whole, held - whole);
    held -= whole;
    if (got == 0) break;
  }
  labels->torn_bytes = held;
  return 0;
}

int ReadLabels(const Labels& labels, const std::vector<std::uint32_t>& numbers,
               const std::function<void(std::uint32_t number, Label& label)>& each) {
  if (labels.fd < 0) return 0;
  std::vector<char> buf;
  Label label;
  for (std::size_t k = 0; k < numbers.size();) {
    std::size_t run = 1;
    while (k + run < numbers.size() && run < kRun && numbers[k + run] == numbers[k] + run) ++run;
    long held = ReadRecords(labels, numbers[k], run, buf);
    if (held < 0) return static_cast<int>(held);
    for (std::size_t r = 0; (r + 1) * labels.record <= static_cast<std::size_t>(held); ++r)
      if (DecodeLabel(buf.data() + r * labels.record, labels.record, &label))
        each(numbers[k] + static_cast<std::uint32_t>(r), label);
    k += run;
  }
  return 0;
}

int ForEachLabel(const Labels& labels, const std::string& dir,
                 const std::function<void(std::uint32_t number, Label& label)>& each) {
  auto at = labels.records.find(dir);
  if (at == labels.records.end()) return 0;
  return ReadLabels(labels, at->second, each);
}

}  // namespace dirweave
