// A run with MAKE_LIST on a small LinFBB-like tree whose label file is the
// fuzz input: it must end with status 0, leave no lock, touch nothing outside
// its drive, and make a list the run reads as it was made (every block
// closed by its block-end line, every file row's size in its 7 columns).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "fuzz_support.h"
#include "run/run_driver.h"

using namespace dirweave;
namespace stdfs = std::filesystem;

namespace {

void MakeTree(const std::string& c) {
  fuzz::WriteFile(c + "/mail/dirweave.cfg",
                  "[BBS]\nik0xyz\n[SYSOP]\nik0abc\n[FULL_REPORT]\nY\n[MAKE_LIST]\nY\n[ORPHANS]\nY\n"
                  "[USERS_PATH]\nC:\\FBBDOS\\\n[YAPP_PATH]\nC:\\FBBDOS\\YAPP\\\n[HTML_FILES]\nC:\\FBBDOS\\HTML\\\n"
                  "[ALLFILES_PATH]\nC:\\FBBDOS\\\n[ALLFILES_NAME]\nALLFILES.TXT\n[LABELS_FILE]\nC:\\YAPPLBL.DAT\n");
  stdfs::create_directories(c + "/fbbdos/html");
  fuzz::WriteFile(c + "/fbbdos/yapp/index.txt", "index");
  fuzz::WriteFile(c + "/fbbdos/yapp/ham/bandplan.txt", "bandplan");
  fuzz::WriteFile(c + "/fbbdos/yapp/packet/gp160.zip", "gp");
  fuzz::WriteFile(c + "/fbbdos/yapp/packet/a long name.zip", "long");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string c = fuzz::Scratch() + "/drive";
  std::error_code ec;
  stdfs::remove_all(c, ec);
  MakeTree(c);
  fuzz::WriteFile(c + "/yapplbl.dat", std::string(reinterpret_cast<const char*>(data), size));
  fuzz::FuzzHost fh({"FBB=C:\\MAIL", "DIRWEAVE_IMPORT=" + c + "/mail/mail.in"});
  fh.host.drives = {Drive{'C', c}};
  fh.host.cwd = c;
  if (RunDirweave(fh.host) != 0) std::abort();
  if (stdfs::exists(c + "/mail/mail.lck") || !stdfs::exists(c + "/mail/mail.in")) std::abort();
  for (const auto& e : stdfs::directory_iterator(fuzz::Scratch()))
    if (e.path().filename() != "drive") std::abort();
  std::ifstream in(c + "/fbbdos/ALLFILES.TXT", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string list = ss.str(), line;
  const std::string end(78, '\xdb'), rule(78, '\xc4');
  int headers = 0, ends = 0;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t eol = list.find("\r\n", at);
    if (eol == std::string::npos) std::abort();  // every line ends CR LF
    line = list.substr(at, eol - at);
    at = eol + 2;
    if (line.find_first_of("\r\n") != std::string::npos) std::abort();
    if (line.rfind("C:\\", 0) == 0 && line.back() == '\\') {
      ++headers;
    } else if (line == end) {
      ++ends;
    } else if (line != rule && line.compare(13, 5, "<DIR>") != 0) {
      // A file row: the size right-aligned in columns 13-19, then a blank.
      if (line.size() < 29 || line[19] != ' ' || line[18] == ' ') std::abort();
    }
  }
  if (headers != 3 || ends != 3) std::abort();
  return 0;
}
