#include "scan/private_files.h"

#include <cerrno>

#include "report/mail_file.h"
#include "report/mail_lock.h"
#include "text/errors.h"

namespace dirweave {
namespace {

// Whether a real path is root or lies below it.
bool AtOrBelow(const std::string& real, const std::string& root) {
  if (real.empty() || root.empty()) return false;
  if (real == root) return true;
  const std::string prefix = root == "/" ? root : root + "/";
  return real.compare(0, prefix.size(), prefix) == 0;
}

// The FBB directory's DOS name as settings give it (the drive's root without FBB).
std::string FbbDirName(const Settings& s) { return s.FbbDir.empty() ? std::string("\\") : s.FbbDir; }

// The host directory of a DOS directory name, or empty where there is none.
std::string HostDirOf(Services& sv, const std::string& dos) {
  try {
    return sv.fs.HostDir(sv.fs.FullName(dos));
  } catch (const RunError&) {
    return {};
  }
}

// The host directory of a page directory setting, or empty.
std::string HostDirOf(Services& sv, const Derived& d) { return d.error ? std::string() : HostDirOf(sv, d.value); }

// The import file's host path, or empty where its directory cannot be named.
std::string ImportHostPath(const Settings& s, Services& sv, MailTarget* t) {
  try {
    *t = FindMailTarget(s, sv);
  } catch (const RunError&) {
    return {};
  }
  return HostPath(t->dir, t->name);
}

// The "." files and "*.DWH" a run keeps in the FBB directory, and the import
// file and its lock there by default.
bool IsRunFile(std::string_view upper) {
  static constexpr std::string_view kOwn[] = {kRegisterName, kLogName,    kReportedLogName,
                                              kRunLockName,  kMailInName, "MAIL.LCK"};
  for (std::string_view own : kOwn)
    if (upper == own) return true;
  return upper.size() > 4 && upper.substr(upper.size() - 4) == ".DWH";
}

}  // namespace

void RefuseInsideArea(const Settings& s, Services& sv, const std::string& root_host) {
  Disk& disk = sv.fs.disk();
  const std::string root = disk.RealPath(root_host);
  if (root.empty()) return;
  const std::string fbb = HostDirOf(sv, FbbDirName(s));
  if (!fbb.empty() && AtOrBelow(disk.RealPath(fbb), root)) Raise(kAccess, sv.fs.FullName(FbbDirName(s)).Text());
  MailTarget t;
  const std::string import = ImportHostPath(s, sv, &t);
  if (import.empty()) return;
  std::string real = disk.RealPath(import);
  if (real.empty()) {  // not there yet: where it will be made
    std::string dir = disk.RealPath(t.dir);
    if (!dir.empty()) real = HostPath(dir, t.name);
  }
  if (AtOrBelow(real, root)) Raise(kAccess, ImportName(s, sv));
}

PrivateFiles::PrivateFiles(const Settings& s, Services& sv, const HostStat& root) {
  Disk& disk = sv.fs.disk();
  // What is not there hides nothing; one the disk cannot tell of would be
  // published without a word.
  auto id_of = [&](const std::string& host, const std::string& shown, Id* id) {
    HostStat st;
    if (host.empty()) return;
    if (int looked = disk.Stat(host, &st); looked < 0) {
      if (looked == -ENOENT || looked == -ENOTDIR) return;
      Raise(ErrorFromErrno(-looked, HostOp::Read), shown);
    }
    *id = Id{true, st.dev, st.ino};
  };
  id_of(HostDirOf(sv, FbbDirName(s)), sv.fs.ShownName(FbbDirName(s)), &fbb_);
  id_of(HostDirOf(sv, s.PageDirectory), sv.fs.ShownName(s.PageDirectory.value), &pages_);
  id_of(HostDirOf(sv, s.BlockPageDirectory), sv.fs.ShownName(s.BlockPageDirectory.value), &block_pages_);
  MailTarget t;
  const std::string import = ImportHostPath(s, sv, &t);
  if (!import.empty()) {
    id_of(t.dir, t.dir, &import_dir_);
    id_of(import, ImportName(s, sv), &import_file_);
    import_upper_ = Upper(t.name);
    lock_upper_ = Upper(FbbLockName(t.name));
  }
  pages_at_root_ = pages_.Is(root) || block_pages_.Is(root);
}

PrivateFiles::InDir PrivateFiles::Of(const HostStat& dir) const {
  InDir in;
  in.fbb = fbb_.Is(dir);
  in.pages = pages_.Is(dir) || block_pages_.Is(dir);
  in.below = in.pages && !pages_at_root_;
  in.import = import_dir_.Is(dir);
  return in;
}

bool PrivateFiles::Hides(const InDir& in, std::string_view upper, const HostStat& st) const {
  if (import_file_.Is(st)) return true;  // a link to the mail, or another name for it
  if (st.is_dir) return in.below;
  if (in.fbb && IsRunFile(upper)) return true;
  if (in.pages && upper.size() > 4 && upper.substr(upper.size() - 4) == ".HTM") return true;
  return in.import && (upper == import_upper_ || upper == lock_upper_);
}

}  // namespace dirweave
