#include "pages/listing_matcher.h"

#include "pages/html.h"

namespace dirweave {
namespace {

void BuildIndex(RunState& s, const Capture* capture, ListingIndex& index) {
  index.built = true;
  if (capture && !capture->text.empty()) {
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
  // The size in columns 13-27; an entry line of a size too long for its 14
  // columns is wider (from 100 GB on), and its size runs up to the blank
  // before the date and time, the last 17 columns.
  constexpr std::size_t kEntryLine = 43, kDateAndTime = 17;
  std::string_view size = TrimView(line.size() > kEntryLine ? line.substr(12, line.size() - 12 - kDateAndTime)
                                                            : Columns(line, 13, 15));
  auto [at, added] = index.sizes.emplace(FoldNameField(field), size);
  // Entry lines begin with their name; the head and the tail with a blank,
  // and a directory that is not there has "File not found" instead of any.
  // Names that fold alike (callbook.com, CALLBOOK.COM) are two files.
  bool entry = line[0] != ' ' && size != "<DIR>" && field != "." && field != ".." && line != "File not found";
  if (entry) index.files.push_back(at->first);
}

namespace {

// The log line of a file of the block: the YAPP root names the root once.
Text LogLine(const RunState& s, std::string_view name, std::string_view what) {
  const SiteSettings& c = s.SiteConfig;
  if (s.CurrentDir == s.YappName) return Join({c.USERS_PATH, s.YappName, "\\", name, what});
  return Join({c.USERS_PATH, s.YappName, "\\", s.CurrentDir, "\\", name, what});
}

}  // namespace

void LogMismatch(RunState& s, const Text& line) {
  s.MismatchSeen = true;
  if (!s.channels.IsOpen(kLogChannel)) s.channels.Open(kLogChannel, s.LogPath, OpenMode::Append);
  s.channels.WriteLine(kLogChannel, line);
  s.channels.WriteThrough(kLogChannel);
}

void LogOrphans(RunState& s, BlockRows& rows) {
  if (!rows.listing.built) BuildIndex(s, rows.capture, rows.listing);
  for (const Text& name : rows.listing.files)
    if (!rows.named.count(name)) LogMismatch(s, LogLine(s, name, " non in elenco"));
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
    LogMismatch(s, LogLine(s, rows.LastFileName, " non esiste"));
    return;
  }
  if (s.SiteConfig.Orphans) rows.named.insert(rows.LastFileName);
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
