// LinFBB's fbb.conf, read as LinFBB reads it: the paths and names DIRWEAVE
// needs beside it (dirweave --setup).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dirweave {

/// The fbb.conf keys DIRWEAVE uses.
inline constexpr const char* kFbbConfKeys[] = {"callsign", "sysop", "data", "fbbdos", "yapp", "import", "config"};

/// The values fbb.conf gives the keys DIRWEAVE uses, by their full names.
/// Lines whose first non-blank byte is "#", and blank lines, are skipped; a
/// key is a line's first word, matched without regard to letter case by its
/// first four letters ("impo" is import); its value is what follows "=",
/// leading blanks dropped (and, here, trailing blanks and the CR of a CR LF
/// line), a value beginning with a double quote ending at the last double
/// quote and taken without them; when a key is given twice the last one
/// counts.
std::map<std::string, std::string> ParseFbbConf(std::string_view text);

/// The n-th (from 0) comma-separated entry of fbbdos (its drives A: to H:,
/// "*" for none), blanks at its ends dropped; empty for none.
std::string FbbDosDrive(const std::string& fbbdos, int n);

/// LinFBB's configuration directory: fbb.conf's config, else the directory
/// fbb.conf lies in (conf_path: its host path).
std::string FbbConfigDir(const std::map<std::string, std::string>& conf, const std::string& conf_path);

/// The name of the file in the configuration directory that lists the trees
/// of the DOS area no BBS user may write in.
inline constexpr const char* kProtectFile = "protect.sys";

/// The line of protect.sys (lines whose first non-blank byte is "#", and
/// blank ones, skipped; one absolute host path a line, matched as the
/// beginning of the path a user writes) that keeps BBS users from writing
/// any file in the host directory dir; empty when none does.
std::string ProtectingLine(std::string_view protect_sys, const std::string& dir);

}  // namespace dirweave
