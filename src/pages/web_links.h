// The pages' links for a web server (WEB_LINKS): relative links computed
// from the host paths, so that a server serving any directory above both the
// page directory and the YAPP area serves working pages with nothing to set.
#pragma once

#include <string>
#include <string_view>

#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// A path segment as a URL holds it: the unreserved characters of RFC 3986
/// (letters, digits, "-", ".", "_", "~") kept, every other byte "%XX".
std::string PercentEncoded(std::string_view segment);

/// The relative link from a page in host directory from_dir to the file
/// name in host directory to_dir: "../" for each component of from_dir below
/// their common part, then to_dir's own, each segment percent-encoded.
std::string RelativeLink(const std::string& from_dir, const std::string& to_dir, const std::string& name);

/// The web links of one block's page: where its page lies on the host and
/// where the directory its rows name is listed.
class WebLinks {
 public:
  /// page: the block's page (a DOS name); listed: the directory its file
  /// rows lie in (a DOS name).
  WebLinks(const Settings& s, Services& sv, const Text& page, const Text& listed);
  /// To the page of a sub-directory row: its page file as named on disk, or
  /// as the run makes it.
  std::string ToPageOf(const Text& dir_name) const;
  /// To the root page (the ".." row of a sub-directory's page).
  std::string ToRoot() const;
  /// To a listed file by its DOS name (its host name found on disk).
  std::string ToFile(const Text& dos_name) const;
  /// To a listed file by its host name.
  std::string ToHostFile(const std::string& host_name) const;

 private:
  std::string ToDosFile(const Text& dos) const;
  const Settings& s_;
  Services& sv_;
  std::string page_dir_, listed_dir_;
  Text listed_dos_;
};

}  // namespace dirweave
