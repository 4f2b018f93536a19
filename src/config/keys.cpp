/*
 * Holds the table that says how each dirweave.cfg key changes the settings, with the helpers that
 * look its rows up and apply them. A caller finds a row by name with FindKey and hands it with its
 * value lines to ApplyKey, which sets a flag through the row's member pointer or else runs the
 * row's function. The order of calls matters for YAPP_PATH and HTML_FILES, which build on what
 * earlier calls left in the settings. For a name without a row, NearestKey picks the closest one
 * by edit distance.
 */
#include "config/keys.h"

#include <algorithm>
#include <cstdlib>

namespace dirweave {
namespace {

using Flag = KeyRow::Flag;
using Lines = std::vector<Text>;

// The characters from column c on, without trailing blanks, case kept.
Text FromColumn(const Text& line, long c) { return TrimRight(Mid(line, c)); }

// The last path component of a path without its last character.
Text LastComponent(const Text& path) { return TailAfterLast(Left(path, Length(path) - 1), '\\'); }

// The number of lines drives the loop, so columns and targets must each have at least that many
// entries: 5 for PAGE_COLOURS, 2 for a table's colours. Colours go through FromColumn and not
// KeyValue, so their letter case stays as typed.
void SetColours(const Lines& lines, const long* columns, Text* const* targets) {
  for (std::size_t k = 0; k < lines.size(); ++k) *targets[k] = FromColumn(lines[k], columns[k]);
}

// The table number must be 1 to 3, as it indexes targets unchecked; the first value line is the
// background, the second the font.
void TableColours(Settings& s, const Lines& lines, int table) {
  static const long columns[] = {12, 12};
  Colours& p = s.PageColours;
  Text* const targets[3][2] = {{&p.Head1BgColour, &p.Head1FontColour},
                               {&p.Head2BgColour, &p.Head2FontColour},
                               {&p.Head3BgColour, &p.Head3FontColour}};
  SetColours(lines, columns, targets[table - 1]);
}

// A row needs either an apply function or a setting, because ApplyKey calls apply whenever setting
// is null. The order of the rows also decides ties in NearestKey.
const std::vector<KeyRow> kKeys = {
    {"BBS", 1, false, false, Flag::None, "the BBS name in the page titles and headings",
     [](Settings& s, const Lines& v) { s.SiteConfig.BBS = KeyValue(v[0]); }, nullptr, false,
     "pages and the maintainer's copy name an empty BBS"},
    {"SYSOP", 1, false, false, Flag::None, "the recipient of the message",
     [](Settings& s, const Lines& v) { s.SiteConfig.SYSOP = KeyValue(v[0]); }, nullptr, false,
     "the message goes to SYSOP, FBB's alias for its sysop"},
    {"R_U_BETATESTER?", 1, false, false, Flag::OnByY, "Y: an error report is copied to the maintainer", nullptr,
     &SiteSettings::BetaTester},
    {"FULL_REPORT", 1, false, false, Flag::OnByY, "Y: the mismatch message carries the whole mismatch log", nullptr,
     &SiteSettings::FullReport},
    {"USERS_PATH", 1, true, true, Flag::None, "the users' area",
     [](Settings& s, const Lines& v) { s.SiteConfig.USERS_PATH = KeyValue(v[0]); }},
    {"ALLFILES_PATH", 1, true, true, Flag::None, "the directory of the all-files list",
     [](Settings& s, const Lines& v) { s.SiteConfig.ALLFILES_PATH = KeyValue(v[0]); }},
    {"ALLFILES_NAME", 1, true, false, Flag::None, "the list's file name",
     [](Settings& s, const Lines& v) { s.SiteConfig.ALLFILES_NAME = KeyValue(v[0]); }},
    {"YAPP_PATH", 1, true, true, Flag::None, "the YAPP area; its last component begins every YAPP header",
     [](Settings& s, const Lines& v) {
       // LastComponent drops the path's final character, taken to be its "\": "C:\FBB\YAPP\" gives
       // "YAPP", but without the ending "\" it would give "YAP".
       s.SiteConfig.YAPP_PATH = KeyValue(v[0]);
       // Appended, not replaced: repeated keys accumulate their components.
       s.YappName = Join({s.YappName, LastComponent(s.SiteConfig.YAPP_PATH)});
     },
     nullptr, true},
    {"HTML_FILES", 1, true, true, Flag::None, "where the pages go",
     [](Settings& s, const Lines& v) {
       SiteSettings& c = s.SiteConfig;
       c.HTML_FILES = KeyValue(v[0]);
       // Compared with USERS_PATH as read so far; repeated keys accumulate.
       if (c.HTML_FILES == c.USERS_PATH) {
         // Pages that lie in the users' area itself need no directory in their ax25: links, so the
         // prefix is emptied, along with what earlier HTML_FILES keys added to it.
         s.HtmlSub.clear();
       } else {
         // HTML_FILES "C:\FBB\USERS\WWW\" beside USERS_PATH "C:\FBB\USERS\" gives "WWW\"; the "\"
         // goes on here so that a page name can follow directly in a link.
         s.HtmlSub = Join({s.HtmlSub, LastComponent(c.HTML_FILES), "\\"});
       }
     },
     nullptr, true},
    {"PAGE_COLOURS", 5, false, false, Flag::None, "page background, text, link, visited link, table background",
     [](Settings& s, const Lines& v) {
       static const long columns[] = {9, 6, 6, 7, 16};
       Colours& p = s.PageColours;
       Text* const targets[] = {&p.BodyBgColour, &p.TextColour, &p.LinkColour, &p.VlinkColour, &p.TableBgColour};
       SetColours(v, columns, targets);
     }},
    {"TABLE1_COLOURS", 2, false, false, Flag::None, "background and font of the \"Programmi/Directory\" cell",
     [](Settings& s, const Lines& v) { TableColours(s, v, 1); }},
    {"TABLE2_COLOURS", 2, false, false, Flag::None, "background and font of the \"Bytes\" cell",
     [](Settings& s, const Lines& v) { TableColours(s, v, 2); }},
    {"TABLE3_COLOURS", 2, false, false, Flag::None, "background and font of the \"Descrizione\" cell",
     [](Settings& s, const Lines& v) { TableColours(s, v, 3); }},
    {"LABELS_FILE", 1, false, false, Flag::None, "FBB's label file for the list made from the disk",
     [](Settings& s, const Lines& v) { s.SiteConfig.LABELS_FILE = KeyValue(v[0]); }},
    {"ORPHANS", 1, false, false, Flag::OnByY, "Y: files on disk that the list does not name are mismatches", nullptr,
     &SiteSettings::ORPHANS},
    {"MAKE_LIST", 1, false, false, Flag::OnByY, "Y: the run makes the all-files list first", nullptr,
     &SiteSettings::MAKE_LIST},
    {"OK_REPORT", 1, false, false, Flag::OffByN, "N: no message when all is well", nullptr, &SiteSettings::OK_REPORT},
    {"WEB_LINKS", 1, false, false, Flag::OnByY, "Y: the pages link to files and pages by relative web links",
     nullptr, &SiteSettings::WEB_LINKS},
    {"WEB_READ", 1, false, false, Flag::OnByY,
     "Y (with WEB_LINKS): every file the pages link to is made readable by everyone", nullptr,
     &SiteSettings::WEB_READ},
};

// Levenshtein distance kept in a single row: after pass i, row[j] is the fewest insertions,
// deletions and substitutions that turn the first i characters of a into the first j of b. "SYSP"
// and "SYSOP" are 1 apart.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The value from the previous pass is saved before it is overwritten, as the next column
      // needs it as its diagonal.
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::vector<KeyRow>& Keys() { return kKeys; }

// The match is exact, letter case included. The pointer stays valid while the program runs, since
// the table is const and never grows.
const KeyRow* FindKey(std::string_view name) {
  for (const KeyRow& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

std::string NearestKey(const std::string& key) {
  std::string best;
  // The limit is exclusive: up to 8 characters a key may be 2 edits away, a 14-character one 4. An
  // empty key finds nothing, as even "BBS" is 3 away.
  std::size_t best_distance = std::max<std::size_t>(2, key.size() / 3) + 1;
  for (const KeyRow& k : kKeys) {
    std::size_t d = Distance(key, k.name);
    // Only a strictly smaller distance replaces the best, so the earlier row wins a tie:
    // "TABLE4_COLOURS" is 1 away from all three table keys and gives "TABLE1_COLOURS".
    if (d < best_distance) {
      best_distance = d;
      best = k.name;
    }
  }
  return best;
}

Text KeyValue(const Text& line) { return Upper(TrimRight(line)); }

bool FlagOn(KeyRow::Flag flag, const Text& value) {
  // "y  " counts as "Y", but " Y" does not, because KeyValue keeps leading blanks. An empty value
  // leaves an OnByY flag off and an OffByN flag on.
  return flag == Flag::OnByY ? KeyValue(value) == "Y" : KeyValue(value) != "N";
}

void ApplyKey(const KeyRow& row, Settings& s, const std::vector<Text>& lines) {
  // The caller must pass as many lines as row.values says; neither branch checks before it indexes
  // them.
  if (row.setting) {
    s.SiteConfig.*row.setting = FlagOn(row.flag, lines[0]);
  } else {
    row.apply(s, lines);
  }
}

std::string KeyLine(std::string_view name) {
  const KeyRow* row = FindKey(name);
  if (!row) std::abort();  // a key the table lacks: the program is wrong
  return std::string("[") + row->name + "]";
}

}  // namespace dirweave
