// ReadLine and AtEnd on arbitrary bytes: every line is read without a crash,
// and what comes out keeps the channel rules.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/channels.h"
#include "text/errors.h"

using namespace dirweave;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(fuzz::Scratch() + "/IN.TXT", bytes);
  fuzz::FuzzHost fh({});
  DosFs fs(fh.disk, fh.host.drives, fh.host.cwd);
  Channels ch(fs);
  ch.Open(1, "C:\\IN.TXT", OpenMode::Input);
  std::size_t taken = 0;
  try {
    while (!ch.AtEnd(1)) {
      Text line = ch.ReadLine(1);
      taken += line.size();
      if (line.size() > kMaxText) std::abort();
      for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '\0' || line[k] == '\x1a') std::abort();  // dropped, or the end
        // A CR stays in a line only right after an LF of the line.
        if (line[k] == '\r' && (k == 0 || line[k - 1] != '\n')) std::abort();
      }
      if (taken > size) std::abort();
    }
  } catch (const RunError& e) {
    if (e.number() != kTextSpace) std::abort();  // only an over-long line may fail
  }
  ch.CloseAll();
  return 0;
}
