// The keys of dirweave.cfg: one table that reading the file, --check and the
// documentation tests all go by. Adding a key is one row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/settings.h"

namespace dirweave {

struct KeyRow {
  /// What a flag's value does: "Y" sets it, or "N" clears it.
  enum class Flag { None, OnByY, OffByN };

  const char* name;
  int values;    // the value lines it takes
  bool needed;   // the run cannot do without it
  bool path;     // a directory the run joins names to: it must end with "\"
  Flag flag;
  const char* meaning;  // what its value means, in a few words
  /// Puts the key's value lines (as read, line ends cut) into the settings;
  /// null for a flag, which the one rule of flags sets (ApplyKey).
  void (*apply)(Settings& s, const std::vector<Text>& lines);
  /// A flag's setting.
  bool SiteSettings::*setting = nullptr;
  /// Given again, the key joins its value to the earlier ones' (YAPP_PATH,
  /// HTML_FILES) instead of the last one counting.
  bool joins = false;
  /// Missing, what that does when the run can do without it (a warning of
  /// --check); empty: nothing to say.
  const char* when_missing = "";
};

/// The one rule of flags: "Y" sets an OnByY flag (any other value leaves it
/// off), "N" clears an OffByN one (any other value leaves it on).
bool FlagOn(KeyRow::Flag flag, const Text& value);

/// Puts a key's value lines into the settings, as the run reads them.
void ApplyKey(const KeyRow& row, Settings& s, const std::vector<Text>& lines);

/// "[" + the key's name + "]", the key line of a key of the table (a name
/// that is none is a fault of the program: it aborts).
std::string KeyLine(std::string_view name);

/// Every key, in the order the README and the manual name them.
const std::vector<KeyRow>& Keys();

/// The row of a key line's name (upper case, as the run reads it), or null.
const KeyRow* FindKey(std::string_view name);

/// The known key nearest to an unknown one (edit distance), or empty when none
/// is near enough to be a misspelling.
std::string NearestKey(const std::string& key);

/// A value line as the run keeps most of them: upper-cased, without trailing
/// blanks (leading ones stay).
Text KeyValue(const Text& line);

}  // namespace dirweave
