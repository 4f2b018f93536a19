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
  s.FbbDir = EnvValue(environment, "FBB");
  s.PathSep = (!s.FbbDir.empty() && s.FbbDir.back() == '\\') ? "" : "\\";
  s.MailInPath = InFbbDir(s, "MAIL.IN");
  s.ConfigPath = InFbbDir(s, "dirweave.cfg");
  s.RunLockPath = InFbbDir(s, "DIRWEAVE.LCK");
  s.ImportPath = EnvValue(environment, "DIRWEAVE_IMPORT");
  s.LogPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.QTC"});
  s.RegisterPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.DIR"});
  s.ReportedLogPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.QTO"});
}

void ReadSettings(Services& sv, Settings& s) {
  SetColourDefaults(s.PageColours);
  ReadConfig(sv, s);
  s.PageTitle = BuildPageTitle(s.SiteConfig);
  SettleRules(s);
}

}  // namespace dirweave
