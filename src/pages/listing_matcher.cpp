#include "pages/listing_matcher.h"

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

ListingIndex IndexListing(Services& sv, const Capture& capture, const Text& capture_path) {
  if (capture.failure.number) Raise(capture.failure.number, capture.failure.file);
  ListingIndex index;
  if (!capture.text.empty()) {
    // The capture file holds exactly this text, lines ended by CR LF.
    std::string_view rest = capture.text;
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      AddListingLine(index, rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return index;
  }
  Channels& ch = sv.channels;
  ch.Open(kCaptureChannel, capture_path, OpenMode::Input, Links::Refuse);  // the run's own file
  Text line;
  while (!ch.AtEnd(kCaptureChannel)) {
    ch.ReadLine(kCaptureChannel, &line);
    AddListingLine(index, line);
  }
  ch.Close(kCaptureChannel);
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
