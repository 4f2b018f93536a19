/*
 * Follows a DOS name down the host tree one component at a time and, where the way ends, says why
 * in words. Explain checks the name, then the drive, then each part; for a missing part
 * InvisibleCulprit looks for a host entry that DOS names cannot reach.
 */
#include "platform/dos_explain.h"

#include <cerrno>
#include <cstring>

#include "text/errors.h"
#include "text/text.h"

namespace dirweave {
namespace {

// A host entry of dir that the component was meant to name but cannot see.
std::string InvisibleCulprit(const DosFs& fs, const std::string& dir, const std::string& part) {
  std::vector<std::string> names;
  if (fs.disk().List(dir, &names) < 0) return {};
  std::string best;
  for (const std::string& n : names) {
    if (IsVisibleName(Upper(n))) continue;
    // LONG-NAM, for example, finds long-name.dwh by its upper-cased beginning. Taking the smallest
    // name keeps the answer independent of the order List gives.
    if ((ShortName(n) == part || Upper(n).rfind(part, 0) == 0) && (best.empty() || n < best)) best = n;
  }
  return best;
}

}  // namespace

Resolved Explain(const DosFs& fs, const std::string& dos_name, bool want_dir) {
  Resolved r;
  DosName name;
  try {
    name = fs.FullName(dos_name);
  } catch (const RunError& e) {
    r.problem = "\"" + dos_name + "\" is not a valid DOS name (error " + std::to_string(e.number()) + ")";
    return r;
  }
  try {
    r.host = fs.HostDir(DosName{name.drive, {}});
  } catch (const RunError&) {
    r.problem = std::string("drive ") + name.drive + ": is not in the drive map (DIRWEAVE_DRIVES)";
    return r;
  }
  // A bare drive root has no parts and skips the loop, so its stat comes from here.
  fs.disk().Stat(r.host, &r.stat);
  DosName reached{name.drive, {}};
  for (std::size_t k = 0; k < name.parts.size(); ++k) {
    const std::string& part = name.parts[k];
    bool last = k + 1 == name.parts.size();
    std::string hn;
    HostStat st;
    // Negative is minus errno, positive means found, and zero means no such entry.
    int looked = fs.FindEntry(r.host, part, &hn, &st);
    if (looked < 0) {
      r.problem = HostPath(r.host, part) + " cannot be looked at (" + std::strerror(-looked) + ")";
      r.failure = ErrorFromErrno(-looked, HostOp::Read);
      return r;
    }
    if (looked > 0) {
      // A file is accepted only as the last part, and only when no directory is wanted.
      if (!st.is_dir && (!last || want_dir)) {
        reached.parts.push_back(part);
        r.problem = reached.Text() + " is a file, not a directory";
        return r;
      }
      r.host = HostPath(r.host, hn);
      r.stat = st;
      reached.parts.push_back(part);
      continue;
    }
    std::string culprit = InvisibleCulprit(fs, r.host, part);
    reached.parts.push_back(part);
    if (!culprit.empty()) {
      r.problem = "the host entry " + HostPath(r.host, culprit) + " is meant, but \"" + culprit +
                  "\" is not an 8.3 name, so no DOS name can reach it (" + reached.Text() +
                  " is not there)";
    } else {
      r.problem = reached.Text() + " does not exist (no entry \"" + part + "\" in " + r.host + ")";
    }
    return r;
  }
  r.found = true;
  return r;
}

}  // namespace dirweave
