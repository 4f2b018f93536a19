/*
 * Settles a run's settings in two steps: paths in the FBB directory first, then colours,
 * configuration, title and rules.
 */
#include "run/settings.h"

#include "config/config.h"
#include "pages/page_writer.h"
#include "platform/environment.h"
#include "text/errors.h"

namespace dirweave {

void SetFbbPaths(Settings& s, const std::vector<std::string>& environment) {
  s.FbbDir = EnvValue(environment, "FBB");
  s.PathSep = (!s.FbbDir.empty() && s.FbbDir.back() == '\\') ? "" : "\\";
  try {
    // A join that fails here leaves its error number in MailInPath; the three joins below raise at
    // once.
    s.MailInPath = Derived{Join({s.FbbDir, s.PathSep, "MAIL.IN"}), 0};
  } catch (const RunError& e) {
    s.MailInPath = Derived{{}, e.number()};
  }
  s.LogPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.QTC"});
  s.RegisterPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.DIR"});
  s.ReportedLogPath = Join({s.FbbDir, s.PathSep, "DIRWEAVE.QTO"});
}

void ReadSettings(Services& sv, Settings& s) {
  // Defaults come first, so ReadConfig can override them.
  SetColourDefaults(s.PageColours);
  ReadConfig(sv, s);
  s.PageTitle = BuildPageTitle(s.SiteConfig);
  SettleRules(s);
}

}  // namespace dirweave
