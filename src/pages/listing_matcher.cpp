#include "pages/listing_matcher.h"

#include <algorithm>

#include "text/errors.h"

namespace dirweave {

Text FoldNameField(std::string_view field) {
  Text out;
  out.reserve(field.size());
  bool blank_seen = false;
  for (char c : field) {
    if (c != ' ') {
      out += c;
    } else if (!blank_seen) {
      out += '.';
      blank_seen = true;
    }
  }
  return out;
}

void AddListingLine(ListingIndex& index, std::string_view line) {
  DirLine d = ReadDirLine(line);
  if (d.name_field.empty()) return;
  // emplace keeps the first line that folds to a name: it is the one a
  // search from the top of the listing would stop at.
  auto [at, added] = index.sizes.emplace(FoldNameField(d.name_field), d.size);
  // Names that fold alike (callbook.com, CALLBOOK.COM) are two files.
  if (d.file_entry) index.files.push_back(at->first);
  if (d.file_entry && !added) index.twin_sizes[at->first].emplace_back(d.size);
}

ListingIndex IndexListing(const Listed& listing) {
  if (listing.failure.number) Raise(listing.failure.number, listing.failure.file);
  ListingIndex index;
  // Room for every line at once: a directory of a million files is not
  // indexed by rehashing its table twenty times.
  const std::size_t lines = static_cast<std::size_t>(std::count(listing.text.begin(), listing.text.end(), '\n'));
  index.sizes.reserve(lines);
  index.files.reserve(lines);
  // Lines ended by CR LF, as DIR writes them.
  std::string_view rest = listing.text;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    AddListingLine(index, rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  }
  return index;
}

const Text* FindFile(const ListingIndex& index, const Text& name) {
  if (name.empty()) return nullptr;
  auto found = index.sizes.find(name);
  return found == index.sizes.end() ? nullptr : &found->second;
}

std::vector<Text> Orphans(const ListingIndex& index, const std::unordered_set<std::string>& named) {
  std::vector<Text> out;
  for (const Text& name : index.files)
    if (!named.count(name)) out.push_back(name);
  return out;
}

}  // namespace dirweave
