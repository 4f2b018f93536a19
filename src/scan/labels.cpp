#include "scan/labels.h"

#include <cstring>

#include "text/text.h"

namespace dirweave {
namespace {

std::string Field(const char* at, std::size_t size) {
  const char* end = static_cast<const char*>(std::memchr(at, '\0', size));
  return std::string(at, end ? static_cast<std::size_t>(end - at) : size);
}

std::uint32_t LittleEndian(const char* at) {
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

bool DecodeLabel(const char* record, Label* label) {
  if (record[0] == '\0') return false;
  std::string name = Field(record, 80);
  // The virtual name after its drive: "C:\YAPP\HAM\X.ZIP" names YAPP\HAM\X.ZIP.
  std::size_t at = name.size() >= 3 && name[1] == ':' && name[2] == '\\' ? 3 : 0;
  label->path = Upper(name.substr(at));
  label->text = Field(record + 80, 39);
  for (char& c : label->text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';  // no label may break a line
  label->created = static_cast<std::int32_t>(LittleEndian(record + 80 + 40 + 8 + 4));
  return true;
}

int IndexLabels(Disk& disk, int fd, Labels* labels) {
  labels->disk = &disk;
  labels->fd = fd;
  std::vector<char> buf(kLabelRecord * 1024);
  std::size_t held = 0;
  std::uint32_t number = 0;
  for (;;) {
    long got = disk.Read(fd, buf.data() + held, buf.size() - held);
    if (got < 0) return static_cast<int>(got);
    held += static_cast<std::size_t>(got);
    std::size_t whole = held / kLabelRecord * kLabelRecord;
    for (std::size_t k = 0; k < whole; k += kLabelRecord, ++number) {
      Label label;
      if (!DecodeLabel(buf.data() + k, &label)) continue;
      std::size_t cut = label.path.rfind('\\');
      if (cut == std::string::npos) continue;  // not below the YAPP root
      labels->records[label.path.substr(0, cut)].push_back(number);
    }
    std::memmove(buf.data(), buf.data() + whole, held - whole);
    held -= whole;
    if (got == 0) break;
  }
  labels->torn_bytes = held;
  return 0;
}

int LabelsOf(const Labels& labels, const std::string& dir, DirLabels* out) {
  out->clear();
  auto at = labels.records.find(dir);
  if (labels.fd < 0 || at == labels.records.end()) return 0;
  const std::vector<std::uint32_t>& numbers = at->second;
  std::vector<char> buf;
  for (std::size_t k = 0; k < numbers.size();) {
    std::size_t run = 1;  // records that follow one another: one read
    while (k + run < numbers.size() && run < 1024 && numbers[k + run] == numbers[k] + run) ++run;
    buf.resize(run * kLabelRecord);
    long moved = labels.disk->Seek(labels.fd, static_cast<long>(numbers[k]) * static_cast<long>(kLabelRecord),
                                   From::Start);
    if (moved < 0) return static_cast<int>(moved);
    std::size_t held = 0;
    while (held < buf.size()) {
      long got = labels.disk->Read(labels.fd, buf.data() + held, buf.size() - held);
      if (got < 0) return static_cast<int>(got);
      if (got == 0) break;  // the file shrank meanwhile
      held += static_cast<std::size_t>(got);
    }
    for (std::size_t r = 0; r + kLabelRecord <= held; r += kLabelRecord) {
      Label label;
      if (!DecodeLabel(buf.data() + r, &label)) continue;
      out->emplace(label.path.substr(label.path.rfind('\\') + 1),
                   LabelText{std::move(label.text), label.created});
    }
    k += run;
  }
  return 0;
}

}  // namespace dirweave
