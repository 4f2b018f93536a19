#include "pages/listing_matcher.h"

#include "pages/html.h"

namespace dirweave {
namespace {

void BuildIndex(RunState& s, const Capture* capture, ListingIndex& index) {
  index.built = true;
  if (capture && capture->whole) {
    // The capture file holds exactly this text, lines ended by CR LF.
    std::string_view rest = capture->text;
    while (!rest.empty()) {
      std::size_t end = rest.find("\r\n");
      AddListingLine(index, rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
    return;
  }
  Channels& ch = s.channels;
  ch.Open(kCaptureChannel, s.CapturePath, OpenMode::Input, Links::Refuse);  // the run's own file
  Text line;
  while (!ch.AtEnd(kCaptureChannel)) {
    ch.ReadLine(kCaptureChannel, &line);
    AddListingLine(index, line);
  }
  ch.Close(kCaptureChannel);
}

}  // namespace

void AddListingLine(ListingIndex& index, std::string_view line) {
  std::string_view field = TrimView(Columns(line, 1, 12));
  if (field.empty()) return;
  // emplace keeps the first line that folds to a name: it is the one a
  // search from the top of the listing would stop at.
  index.sizes.emplace(FoldNameField(field), TrimView(Columns(line, 13, 15)));
}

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

void MatchFileRow(RunState& s, BlockRows& rows, const Text& row) {
  if (!rows.listing.built) BuildIndex(s, rows.capture, rows.listing);
  rows.LastFileName = TrimView(Columns(row, 1, 12));
  bool root = s.CurrentDir == s.YappName;
  auto found = rows.LastFileName.empty() ? rows.listing.sizes.end()
                                         : rows.listing.sizes.find(rows.LastFileName);
  if (found == rows.listing.sizes.end()) {
    s.MismatchSeen = true;
    const SiteSettings& c = s.SiteConfig;
    Text line = root ? Join({c.USERS_PATH, s.YappName, "\\", rows.LastFileName, " non esiste"})
                     : Join({c.USERS_PATH, s.YappName, "\\", s.CurrentDir, "\\",
                             rows.LastFileName, " non esiste"});
    // The log stays open for the rest of the block, but every line is written
    // through at once: whatever happens to the run next, it is in the file.
    if (!s.channels.IsOpen(kLogChannel)) s.channels.Open(kLogChannel, s.LogPath, OpenMode::Append);
    s.channels.WriteLine(kLogChannel, line);
    s.channels.WriteThrough(kLogChannel);
    return;
  }
  Channels& ch = s.channels;
  ch.WriteText(kPageChannel, "<tr><td><A HREF=\"yapp:");
  if (!root) {
    WritePageText(ch, kPageChannel, s.CurrentDir, true);
    ch.WriteText(kPageChannel, "\\");
  }
  WritePageText(ch, kPageChannel, rows.LastFileName, true);
  ch.WriteText(kPageChannel, "\">");
  WritePageText(ch, kPageChannel, rows.LastFileName, true);
  ch.WriteText(kPageChannel, "</A><td>");
  WritePageText(ch, kPageChannel, found->second, true);
  ch.WriteText(kPageChannel, "<td>");
  WritePageText(ch, kPageChannel, rows.RowDescription, true);
  ch.WriteLine(kPageChannel, "</TR>");
}

}  // namespace dirweave
