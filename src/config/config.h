// The configuration reader: dirweave.cfg's key lines into the settings, by
// the key table, and the rules that follow from them settled once read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/keys.h"
#include "state/services.h"
#include "state/settings.h"

namespace dirweave {

/// What a reader of dirweave.cfg's key lines is told: every key line, with
/// its row (null for no key), and the value lines its row took.
struct ConfigWatch {
  std::function<void(long line, const Text& text, const std::string& key, const KeyRow* row)> key_line;
  std::function<void(const KeyRow& row, const std::vector<Text>& values)> values;
  long line = 0;                    // the last line read
  const KeyRow* reading = nullptr;  // the key whose value lines are being read, if any
};

/// Reads the key lines of the configuration open on a channel as the run
/// does: a key line is a line beginning with "[", its name the line without
/// its first and last character, upper-cased ("[" alone is error 5); a known
/// key takes the value lines its row says (a file that ends among them is
/// 62); blank, comment and stray lines, and unknown keys, read nothing more.
void ReadKeyLines(Channels& ch, int channel, ConfigWatch& watch);

/// Opens FbbDir + PathSep + "dirweave.cfg" on the configuration channel and
/// applies every key line to the settings by its row. What was read before a
/// failure stays in the settings.
void ReadConfig(Services& sv, Settings& settings);

/// Settles what follows from the keys: the page directory (for the blocks
/// and for the closing pass) and the listing base, each a value or the error
/// its rule raises where it is used.
void SettleRules(Settings& settings);

}  // namespace dirweave
