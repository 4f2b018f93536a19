// Makes a label file in FBB's YAPPLBL.DAT layout, for the examples and the
// benchmark: 160-byte records of the file's virtual name (80 bytes,
// NUL-ended), its label (40), the owner's call (8), two 32-bit little-endian
// numbers (upload number, creation time) and 24 unused bytes.
//   make_labels OUT < LABELS    one record per line: NAME TAB LABEL TAB CALL TAB TIME
//   make_labels OUT --synthetic DIRS FILES   C:\YAPP\D0000001\F0000001.ZIP ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void Put(std::string& record, std::size_t at, const std::string& text, std::size_t width) {
  std::memcpy(&record[at], text.data(), std::min(text.size(), width - 1));
}

void PutNumber(std::string& record, std::size_t at, unsigned long n) {
  for (int k = 0; k < 4; ++k) record[at + k] = static_cast<char>((n >> (8 * k)) & 0xff);
}

std::string Record(const std::string& name, const std::string& label, const std::string& call,
                   unsigned long number, unsigned long created) {
  std::string record(160, '\0');
  Put(record, 0, name, 80);
  Put(record, 80, label, 40);
  Put(record, 120, call, 8);
  PutNumber(record, 128, number);
  PutNumber(record, 132, created);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_labels OUT < LABELS | make_labels OUT --synthetic DIRS FILES\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned long number = 0;
  if (argc == 5 && std::string(argv[2]) == "--synthetic") {
    long dirs = std::atol(argv[3]), files = std::atol(argv[4]);
    char name[80];
    for (long d = 1; d <= dirs; ++d)
      for (long f = 1; f <= files; ++f) {
        std::snprintf(name, sizeof name, "C:\\YAPP\\D%07ld\\F%07ld.ZIP", d, f);
        std::string r = Record(name, "Label of file " + std::to_string(f), "IK0XYZ", ++number,
                               820454400UL + static_cast<unsigned long>(f));
        std::fwrite(r.data(), 1, r.size(), out);
      }
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
      if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
      std::string r = Record(line.substr(0, a), line.substr(a + 1, b - a - 1),
                             line.substr(b + 1, c - b - 1), ++number,
                             std::strtoul(line.c_str() + c + 1, nullptr, 10));
      std::fwrite(r.data(), 1, r.size(), out);
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
