// A file a page links to, once its row is written: told to whoever watches
// the run, and with WEB_READ (and WEB_LINKS) given read permission for
// everyone, so that a web server running as another user can serve it.
#pragma once

#include <string>

#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// shown: the file's full DOS name (or its directory's and its host name);
/// host_path: its host path, or empty where the row names it by its DOS name
/// (then looked up, and passed over when it cannot be). A file that cannot
/// be made readable (a link, no plain file, one this process may not
/// change) is left as it is: the page is what the run is for, and --check
/// names it.
void FilePublished(const Settings& s, Services& sv, const std::string& shown, const std::string& host_path);

}  // namespace dirweave
