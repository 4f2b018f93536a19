#include "run/make_list.h"

#include "config/config.h"
#include "platform/environment.h"
#include "run/run_lock.h"
#include "scan/list_maker.h"
#include "text/errors.h"

namespace dirweave {
namespace {

void ReadLabelFile(RunState& s, Labels* labels, std::vector<std::string>* notes) {
  const Text& name = s.SiteConfig.LABELS_FILE;
  if (name.empty()) return;
  DosName dos = s.fs.FullName(name);
  int fd;
  try {
    fd = s.fs.Open(dos, OpenMode::Input);
  } catch (const RunError& e) {
    RaiseAbout(e, dos.Text());
  }
  labels->name = dos.Text();
  int read = IndexLabels(s.fs.disk(), fd, labels);  // open for the blocks, closed with *labels
  if (read < 0) Raise(ErrorFromErrno(-read, HostOp::Read), dos.Text());
  if (labels->torn_bytes)
    notes->push_back("warning: " + dos.Text() + " ends in a torn record (" +
                     std::to_string(labels->torn_bytes) + " bytes): read up to its last whole record");
}

// The list goes into a file of its own name beside the old one, block by
// block, then takes the old one's place in one rename (which never writes
// through a link). On any failure the old list stays and the new file goes.
void WriteList(RunState& s, const Labels& labels, std::vector<std::string>* notes) {
  DosName dos = s.fs.FullName(s.SiteConfig.ALLFILES_PATH + s.SiteConfig.ALLFILES_NAME);
  std::string dir, name;
  s.fs.HostFile(dos, &dir, &name);
  Disk& disk = s.fs.disk();
  std::string final_path = HostPath(dir, name);
  std::string temp = final_path + ".dirweave-" + std::to_string(s.pid);
  disk.Remove(temp);
  int fd = disk.Open(temp, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow);
  if (fd < 0) Raise(ErrorFromErrno(-fd, HostOp::OpenOutput), dos.Text());
  int error = 0;
  auto write = [&](const std::string& block) {
    std::string_view rest = block;
    while (!error && !rest.empty()) {
      long put = disk.Write(fd, rest.data(), rest.size());
      if (put <= 0) error = put < 0 ? ErrorFromErrno(static_cast<int>(-put), HostOp::Write) : kDiskFull;
      else rest.remove_prefix(static_cast<std::size_t>(put));
    }
  };
  std::string failed_on = dos.Text();
  try {
    MakeList(s, labels, notes, write);
  } catch (const RunError& e) {
    error = e.number();
    failed_on = e.file();  // the area, not the list
  }
  int closed = disk.Close(fd);
  if (!error && closed < 0) error = ErrorFromErrno(-closed, HostOp::Close);
  if (!error) {
    int moved = disk.Replace(temp, final_path);
    if (moved < 0) error = ErrorFromErrno(-moved, HostOp::Write);
  }
  if (error) {
    disk.Remove(temp);
    Raise(error, failed_on);
  }
}

}  // namespace

int RunMakeList(const Host& host) {
  RunState s(host);
  auto fail = [&](const std::string& why) {
    if (host.error_sink) host.error_sink("dirweave: the list was not written: " + why + "\n");
    return 1;
  };
  s.FbbDir = EnvValue(s.environment, "FBB");
  s.PathSep = (!s.FbbDir.empty() && s.FbbDir.back() == '\\') ? "" : "\\";
  try {
    if (TakeRunLock(s) == RunLock::Busy) return fail("a run is in progress on " + s.FbbDir);
    ReadConfig(s);
    Labels labels;
    std::vector<std::string> notes;
    ReadLabelFile(s, &labels, &notes);
    WriteList(s, labels, &notes);
    // English and plain, LF ends, as --check's.
    for (const std::string& n : notes) host.console_sink(n + "\n");
    host.console_sink("list written: " +
                      s.fs.FullName(s.SiteConfig.ALLFILES_PATH + s.SiteConfig.ALLFILES_NAME).Text() + "\n");
  } catch (const RunError& e) {
    return fail("error " + std::to_string(e.number()) + " (" + ErrorMessage(e.number()) + ")" +
                (e.file().empty() ? "" : ", file " + e.file()));
  }
  ReleaseRunLock(s);
  return 0;
}

}  // namespace dirweave
