/*
 * Fills the settings from a configuration file's key lines. ReadConfig gives ReadKeyLines a
 * callback that applies a known key's values as soon as they are read, so the order of keys can
 * matter. SettleRules needs the finished settings and stores each result as a value or an error
 * number.
 */
#include "config/config.h"

#include "text/errors.h"

namespace dirweave {
namespace {

// A rule's value, or the error it raises.
template <typename Rule>
Derived Derive(Rule rule) {
  try {
    return Derived{rule(), 0};
  } catch (const RunError& e) {
    return Derived{{}, e.number()};
  }
}

// Where the run puts the pages, with a trailing "\". Left of a negative count
// is error 5: HtmlSub grown over repeated keys past HTML_FILES.
Text PageDirectoryRule(const Settings& s) {
  const SiteSettings& c = s.SiteConfig;
  // With "C:\FBB\USERS\HTML\" and "HTML\", k is 18 - 5 = 13, which leaves "C:\FBB\USERS\" to
  // compare.
  long k = Length(c.HTML_FILES) - Length(s.HtmlSub);
  if (Left(c.HTML_FILES, k) == c.YAPP_PATH) return Join({c.YAPP_PATH, s.HtmlSub});
  return Join({c.USERS_PATH, s.HtmlSub});
}

Text ListingBaseRule(const Settings& s) {
  const SiteSettings& c = s.SiteConfig;
  // Cuts the trailing "\"; when both paths are empty the count is -1, and Derive keeps the error.
  if (c.YAPP_PATH == c.USERS_PATH) return Left(c.USERS_PATH, Length(c.USERS_PATH) - 1);
  return Join({c.USERS_PATH, s.YappName});
}

}  // namespace

void ReadKeyLines(Channels& ch, int channel, ConfigWatch& w) {
  Text line;
  std::vector<Text> values;
  while (!ch.AtEnd(channel)) {
    ch.ReadLine(channel, &line);
    ++w.line;
    if (line.empty() || line[0] != '[') continue;
    long n = Length(line);
    std::string key = Upper(Left(Mid(line, 2), n - 2));  // "[" alone: a negative count, error 5
    const KeyRow* row = FindKey(key);
    if (w.key_line) w.key_line(w.line, line, key, row);
    if (!row) continue;
    // Stays set if a ReadLine below throws, which tells the caller that the failure came among
    // this key's values.
    w.reading = row;
    values.resize(static_cast<std::size_t>(row->values));
    for (Text& v : values) {
      ch.ReadLine(channel, &v);
      ++w.line;
    }
    w.reading = nullptr;
    if (w.values) w.values(*row, values);
  }
}

void ReadConfig(Services& sv, Settings& settings) {
  sv.channels.Open(kConfigChannel, Value(settings.ConfigPath), OpenMode::Input);
  ConfigWatch apply;
  apply.values = [&](const KeyRow& row, const std::vector<Text>& values) { ApplyKey(row, settings, values); };
  ReadKeyLines(sv.channels, kConfigChannel, apply);
  sv.channels.Close(kConfigChannel);
}

void SettleRules(Settings& s) {
  const SiteSettings& c = s.SiteConfig;
  s.PageDirectory = Derive([&] { return PageDirectoryRule(s); });
  // With equal paths the HTML_FILES comparison is skipped, so its error 5 cannot arise here.
  s.BlockPageDirectory =
      c.YAPP_PATH == c.USERS_PATH ? Derive([&] { return Join({c.USERS_PATH, s.HtmlSub}); }) : s.PageDirectory;
  s.ListDirBase = Derive([&] { return ListingBaseRule(s); });
  s.ListPath = Derive([&] {
    if (c.ALLFILES_NAME.empty()) Raise(c.ALLFILES_PATH.empty() ? kBadChannel : kAccess);
    return Join({c.ALLFILES_PATH, c.ALLFILES_NAME});
  });
}

}  // namespace dirweave
