// A whole run on a small BBS tree whose all-files list is the fuzz input: it
// must end with status 0, leave no lock, and touch nothing outside its drive.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz_support.h"
#include "run/run_driver.h"

using namespace dirweave;
namespace stdfs = std::filesystem;

namespace {

void MakeTree(const std::string& c) {
  fuzz::WriteFile(c + "/FBB/dirweave.cfg",
                  "[BBS]\r\nik0xyz\r\n[SYSOP]\r\nik0abc\r\n[FULL_REPORT]\r\ny\r\n"
                  "[USERS_PATH]\r\nC:\\FBB\\USERS\\\r\n[YAPP_PATH]\r\nC:\\FBB\\USERS\\YAPP\\\r\n"
                  "[HTML_FILES]\r\nC:\\FBB\\USERS\\HTML\\\r\n[ALLFILES_PATH]\r\nC:\\FBB\\\r\n"
                  "[ALLFILES_NAME]\r\nALLFILES.TXT\r\n");
  stdfs::create_directories(c + "/FBB/USERS/HTML");
  fuzz::WriteFile(c + "/FBB/USERS/YAPP/INDEX.TXT", "index");
  fuzz::WriteFile(c + "/FBB/USERS/YAPP/HAM/QSL.ZIP", "qsl");
  fuzz::WriteFile(c + "/FBB/USERS/YAPP/PACKET/GP.ZIP", "gp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string c = fuzz::Scratch() + "/drive";
  std::error_code ec;
  stdfs::remove_all(c, ec);  // each input gets a fresh tree: no leftovers between runs
  MakeTree(c);
  fuzz::WriteFile(c + "/FBB/ALLFILES.TXT", std::string(reinterpret_cast<const char*>(data), size));
  fuzz::FuzzHost fh({"FBB=C:\\FBB"});
  fh.host.drives = {Drive{'C', c}};
  fh.host.cwd = c;
  if (RunDirweave(fh.host) != 0) std::abort();
  if (stdfs::exists(c + "/FBB/MAIL.LCK") || !stdfs::exists(c + "/FBB/MAIL.IN")) std::abort();
  for (const auto& e : stdfs::directory_iterator(fuzz::Scratch()))
    if (e.path().filename() != "drive") std::abort();  // nothing beside the drive
  return 0;
}
