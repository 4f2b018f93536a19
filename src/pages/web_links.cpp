/*
 * Builds relative links between host directories. The constructor resolves the page's directory
 * and the listed one once; the public methods then find a target's host directory and name and
 * leave the path to RelativeLink. The object keeps references to the settings and services, so
 * both must outlive it.
 */
#include "pages/web_links.h"

#include <vector>

#include "text/errors.h"

namespace dirweave {
namespace {

// Empty parts are dropped, so /a//b/ gives a and b. The leading slash is lost too, so two paths
// compare rightly only when both start from the same place.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) out.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

}  // namespace

std::string PercentEncoded(std::string_view segment) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (char c : segment) {
    // Unsigned, because a negative char would shift to a negative index into kHex.
    unsigned char b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// From /srv/html to /srv/yapp/HAM only srv is common, so A B.ZIP is reached by
// ../yapp/HAM/A%20B.ZIP. Within one directory the link is just the encoded name.
std::string RelativeLink(const std::string& from_dir, const std::string& to_dir, const std::string& name) {
  std::vector<std::string> from = Segments(from_dir), to = Segments(to_dir);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string link;
  for (std::size_t k = common; k < from.size(); ++k) link += "../";
  for (std::size_t k = common; k < to.size(); ++k) link += PercentEncoded(to[k]) + "/";
  return link + PercentEncoded(name);
}

WebLinks::WebLinks(const Settings& s, Services& sv, const Text& page, const Text& listed)
    : s_(s), sv_(sv), listed_dos_(listed) {
  std::string name;
  sv.fs.HostFile(sv.fs.FullName(page), &page_dir_, &name);
  // A directory that is not there has no file rows to link.
  try {
    listed_dir_ = sv.fs.HostDir(sv.fs.FullName(listed));
  } catch (const RunError& e) {
    // After either of these two errors listed_dir_ stays empty; any other one ends the
    // construction.
    if (e.number() != kPathNotFound && e.number() != kBadName) throw;
  }
}

std::string WebLinks::ToDosFile(const Text& dos) const {
  std::string dir, name;
  try {
    sv_.fs.HostFile(sv_.fs.FullName(dos), &dir, &name);
  } catch (const RunError& e) {
    // A name no page can have (a directory with an extension): linked by
    // the name the run would give it, beside this page.
    if (e.number() != kBadName) throw;
    // Without a backslash rfind gives npos, and adding 1 wraps to 0, so the whole name is taken.
    return PercentEncoded(dos.substr(dos.rfind('\\') + 1));
  }
  return RelativeLink(page_dir_, dir, name);
}

std::string WebLinks::ToPageOf(const Text& dir_name) const { return ToDosFile(BlockPageName(s_, dir_name)); }

std::string WebLinks::ToRoot() const { return ToDosFile(BlockPageName(s_, s_.YappName)); }

std::string WebLinks::ToFile(const Text& dos_name) const { return ToDosFile(Join({listed_dos_, "\\", dos_name})); }

// Unlike ToFile, this asks the disk nothing: the name is already the host's.
std::string WebLinks::ToHostFile(const std::string& host_name) const {
  return RelativeLink(page_dir_, listed_dir_, host_name);
}

}  // namespace dirweave
