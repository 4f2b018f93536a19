// The configuration reader on arbitrary dirweave.cfg bytes: it either reads
// the file or fails with one of its documented errors.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "run/run_driver.h"
#include "run/settings_reader.h"
#include "text/errors.h"

using namespace dirweave;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(fuzz::Scratch() + "/FBB/dirweave.cfg",
                  std::string(reinterpret_cast<const char*>(data), size));
  fuzz::FuzzHost fh({"FBB=C:\\FBB"});
  Run r(fh.host);
  StartRun(r);
  try {
    ReadSettings(r.services, r.settings);
  } catch (const RunError& e) {
    int n = e.number();
    if (n != kIllegalArgument && n != kEndOfFile && n != kTextSpace) std::abort();
  }
  r.services.channels.CloseAll();
  return 0;
}
