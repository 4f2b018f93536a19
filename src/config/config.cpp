#include "config/config.h"

#include "text/errors.h"

namespace dirweave {
namespace {

// A value line upper-cased and without trailing blanks (leading ones stay).
Text Value(RunState& s) { return Upper(TrimRight(s.channels.ReadLine(kConfigChannel))); }

// The characters from column c on, without trailing blanks, case kept.
Text FromColumn(const Text& line, long c) { return TrimRight(Mid(line, c)); }

// The last path component of a path without its last character, appended.
Text LastComponent(const Text& path) { return TailAfterLast(Left(path, Length(path) - 1), '\\'); }

void ReadColours(RunState& s, const long* columns, Text* const* targets, int count) {
  Text lines[5];
  for (int k = 0; k < count; ++k) lines[k] = s.channels.ReadLine(kConfigChannel);
  for (int k = 0; k < count; ++k) *targets[k] = FromColumn(lines[k], columns[k]);
}

}  // namespace

void ReadConfig(RunState& s) {
  s.channels.Open(kConfigChannel, Join({s.FbbDir, s.PathSep, "dirweave.cfg"}), OpenMode::Input);
  while (!s.channels.AtEnd(kConfigChannel)) {
    s.CurrentLine = s.channels.ReadLine(kConfigChannel);
    if (!s.CurrentLine.empty() && s.CurrentLine[0] == '[') ApplyKey(s);
  }
  s.channels.Close(kConfigChannel);
}

void ApplyKey(RunState& s) {
  long n = Length(s.CurrentLine);
  Text key = Upper(Left(Mid(s.CurrentLine, 2), n - 2));
  SiteSettings& c = s.SiteConfig;
  Colours& p = s.PageColours;
  if (key == "BBS") {
    c.BBS = Value(s);
  } else if (key == "SYSOP") {
    c.SYSOP = Value(s);
  } else if (key == "R_U_BETATESTER?") {
    c.BetaTester = Value(s) == "Y";
  } else if (key == "FULL_REPORT") {
    c.FullReport = Value(s) == "Y";
  } else if (key == "ORPHANS") {
    c.Orphans = Value(s) == "Y";
  } else if (key == "MAKE_LIST") {
    c.MakeList = Value(s) == "Y";
  } else if (key == "OK_REPORT") {
    c.OkReport = Value(s) != "N";
  } else if (key == "LABELS_FILE") {
    c.LABELS_FILE = Value(s);
  } else if (key == "USERS_PATH") {
    c.USERS_PATH = Value(s);
  } else if (key == "ALLFILES_PATH") {
    c.ALLFILES_PATH = Value(s);
  } else if (key == "ALLFILES_NAME") {
    c.ALLFILES_NAME = Value(s);
  } else if (key == "YAPP_PATH") {
    c.YAPP_PATH = Value(s);
    // Appended, not replaced: repeated keys accumulate their components.
    s.YappName = Join({s.YappName, LastComponent(c.YAPP_PATH)});
  } else if (key == "HTML_FILES") {
    c.HTML_FILES = Value(s);
    if (c.HTML_FILES == c.USERS_PATH) {
      s.HtmlSub.clear();
    } else {
      s.HtmlSub = Join({s.HtmlSub, LastComponent(c.HTML_FILES), "\\"});
    }
  } else if (key == "PAGE_COLOURS") {
    static const long columns[] = {9, 6, 6, 7, 16};
    Text* const targets[] = {&p.BodyBgColour, &p.TextColour, &p.LinkColour, &p.VlinkColour,
                             &p.TableBgColour};
    ReadColours(s, columns, targets, 5);
  } else if (key == "TABLE1_COLOURS" || key == "TABLE2_COLOURS" || key == "TABLE3_COLOURS") {
    static const long columns[] = {12, 12};
    Text* const table1[] = {&p.Head1BgColour, &p.Head1FontColour};
    Text* const table2[] = {&p.Head2BgColour, &p.Head2FontColour};
    Text* const table3[] = {&p.Head3BgColour, &p.Head3FontColour};
    char which = key[5];
    ReadColours(s, columns, which == '1' ? table1 : which == '2' ? table2 : table3, 2);
  }
}

Text PageDirectory(const RunState& s) {
  const SiteSettings& c = s.SiteConfig;
  // Left of a negative count is error 5: HtmlSub grown over repeated keys.
  long k = Length(c.HTML_FILES) - Length(s.HtmlSub);
  if (Left(c.HTML_FILES, k) == c.YAPP_PATH) return Join({c.YAPP_PATH, s.HtmlSub});
  return Join({c.USERS_PATH, s.HtmlSub});
}

Text ListingBase(const RunState& s) {
  const SiteSettings& c = s.SiteConfig;
  if (c.YAPP_PATH == c.USERS_PATH) return Left(c.USERS_PATH, Length(c.USERS_PATH) - 1);
  return Join({c.USERS_PATH, s.YappName});
}

}  // namespace dirweave
