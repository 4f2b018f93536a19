#include "pages/listing_matcher.h"

#include "pages/html.h"

namespace dirweave {
namespace {

void BuildIndex(RunState& s, ListingIndex& index) {
  Channels& ch = s.channels;
  ch.Open(3, s.CapturePath, OpenMode::Input, Links::Refuse);  // the run's own file
  Text line;
  while (!ch.AtEnd(3)) {
    ch.ReadLine(3, &line);
    AddListingLine(index, line);
  }
  ch.Close(3);
  index.built = true;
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

void MatchFileRow(RunState& s, BlockRows& rows) {
  if (!rows.listing.built) BuildIndex(s, rows.listing);
  rows.LastFileName = TrimView(Columns(s.CurrentLine, 1, 12));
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
    if (!s.channels.IsOpen(4)) s.channels.Open(4, s.LogPath, OpenMode::Append);
    s.channels.WriteLine(4, line);
    s.channels.WriteThrough(4);
    return;
  }
  Channels& ch = s.channels;
  ch.WriteText(2, "<tr><td><A HREF=\"yapp:");
  if (!root) {
    WritePageText(ch, 2, s.CurrentDir, true);
    ch.WriteText(2, "\\");
  }
  WritePageText(ch, 2, rows.LastFileName, true);
  ch.WriteText(2, "\">");
  WritePageText(ch, 2, rows.LastFileName, true);
  ch.WriteText(2, "</A><td>");
  WritePageText(ch, 2, found->second, true);
  ch.WriteText(2, "<td>");
  WritePageText(ch, 2, rows.RowDescription, true);
  ch.WriteLine(2, "</TR>");
}

}  // namespace dirweave
