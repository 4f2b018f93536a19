// Makes a synthetic label file in FBB's YAPPLBL.DAT layout for the
// benchmark: records of the file's virtual name (80 bytes, NUL-ended), its
// label (40), the owner's call (8), the upload number and the creation time
// (4 bytes each in DOS FBB's 160-byte records, 8 bytes each in a 64-bit
// LinFBB's 168-byte ones, little-endian) and 24 unused bytes.
//   make_labels OUT SIZE DIRS FILES [upload]
//     C:\\yapp\d0000001\f0000001.zip ... (LinFBB's way of naming them), SIZE
//     160 or 168; directory by directory, or with "upload" in the order of
//     uploads spread over the directories (each directory's first file, then
//     each one's second, ...), as a busy BBS's label file grows
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PutNumber(std::string& record, std::size_t at, unsigned long long n, int bytes) {
  for (int k = 0; k < bytes; ++k) record[at + k] = static_cast<char>((n >> (8 * k)) & 0xff);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6 || (std::atoi(argv[2]) != 160 && std::atoi(argv[2]) != 168)) {
    std::fprintf(stderr, "usage: make_labels OUT 160|168 DIRS FILES [upload]\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t size = static_cast<std::size_t>(std::atoi(argv[2]));
  const int number_bytes = size == 168 ? 8 : 4;
  long dirs = std::atol(argv[3]), files = std::atol(argv[4]);
  unsigned long long number = 0;
  std::string record(size, '\0');
  char name[80];
  const bool upload = argc == 6 && std::string(argv[5]) == "upload";
  for (long outer = 1; outer <= (upload ? files : dirs); ++outer)
    for (long inner = 1; inner <= (upload ? dirs : files); ++inner) {
      const long d = upload ? inner : outer, f = upload ? outer : inner;
      std::fill(record.begin(), record.end(), '\0');
      std::snprintf(name, sizeof name, "C:\\\\yapp\\d%07ld\\f%07ld.zip", d, f);
      std::memcpy(&record[0], name, std::strlen(name));
      std::string label = "Label of file " + std::to_string(f);
      std::memcpy(&record[80], label.data(), label.size());
      std::memcpy(&record[120], "IK0XYZ", 6);
      PutNumber(record, 128, ++number, number_bytes);
      PutNumber(record, 128 + number_bytes, 820454400ULL + static_cast<unsigned long long>(f), number_bytes);
      std::fwrite(record.data(), 1, record.size(), out);
    }
  return std::fclose(out) == 0 ? 0 : 1;
}
