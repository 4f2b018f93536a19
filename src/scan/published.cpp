#include "scan/published.h"


namespace dirweave {

void FilePublished(const Settings& s, Services& sv, const std::string& shown, const std::string& host_path) {
  const bool readable = s.SiteConfig.WEB_LINKS && s.SiteConfig.WEB_READ;
  if (!sv.observer && !readable) return;
  const std::string host = host_path.empty() ? sv.fs.HostPathOrNone(shown) : host_path;
  if (host.empty()) return;  // a name no DOS lookup reaches has no file to publish
  if (sv.observer) sv.observer->Published(shown, host);
  if (!readable) return;
  const int made = sv.fs.disk().AddReadBits(host, false);
  if (sv.observer) sv.observer->MadeReadable(shown, host, made);
}

}  // namespace dirweave
