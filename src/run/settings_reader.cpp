#include "run/settings_reader.h"

#include "config/config.h"
#include "pages/page_writer.h"
#include "platform/environment.h"
#include "text/errors.h"

namespace dirweave {

namespace {

// A name in the FBB directory, or the error its join raises where it is used.
Derived InFbbDir(const Settings& s, const char* name) {
  try {
    return Derived{Join({s.FbbDir, s.PathSep, name}), 0};
  } catch (const RunError& e) {
    return Derived{{}, e.number()};
  }
}

}  // namespace

void SetFbbPaths(Settings& s, const std::vector<std::string>& environment) {
  // The FBB directory and the import file are set before anything that can
  // raise (a name too long to join): main's look at the import file needs
  // them whatever follows.
  s.FbbDir = EnvValue(environment, "FBB");
  s.ImportPath = EnvValue(environment, "DIRWEAVE_IMPORT");
  s.PathSep = (!s.FbbDir.empty() && s.FbbDir.back() == '\\') ? "" : "\\";
  s.MailInPath = InFbbDir(s, kMailInName);
  s.ConfigPath = InFbbDir(s, kConfigName);
  s.RunLockPath = InFbbDir(s, kRunLockName);
  s.LogPath = Join({s.FbbDir, s.PathSep, kLogName});
  s.RegisterPath = Join({s.FbbDir, s.PathSep, kRegisterName});
  s.ReportedLogPath = Join({s.FbbDir, s.PathSep, kReportedLogName});
}

void ReadSettings(Services& sv, Settings& s) {
  SetColourDefaults(s.PageColours);
  ReadConfig(sv, s);
  s.PageTitle = BuildPageTitle(s.SiteConfig);
  SettleRules(s);
}

}  // namespace dirweave
