// The process environment, looked up by exact name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace dirweave {

/// The value of the first "NAME=value" entry whose name equals name byte for
/// byte (letter case included); empty when there is none. An empty name or one
/// holding a blank or "=" is error 5.
Text EnvValue(const std::vector<std::string>& environment, std::string_view name);

/// The entries of the real process environment.
std::vector<std::string> ProcessEnvironment();

/// One variable of an environment file.
struct EnvSetting {
  std::string name, value;
};

/// Reads an environment file as systemd's EnvironmentFile= and sh both read
/// the lines this tool writes: NAME=value lines (LF or CR LF), the value bare
/// or in single quotes (taken literally) or double quotes (\" \\ \$ \`
/// escaped); blank lines and lines beginning with "#" or ";" are skipped. A
/// line of another form is refused: false, with its number in *bad_line.
bool ParseEnvFile(std::string_view text, std::vector<EnvSetting>* settings, long* bad_line);

/// One line of an environment file, the value in single quotes: NAME='value'
/// and LF. Empty when the value cannot be written so (a single quote or a
/// line end in it).
std::string EnvFileLine(const std::string& name, const std::string& value);

/// The environment with these settings put in, replacing a variable of the
/// same name.
std::vector<std::string> WithSettings(std::vector<std::string> environment, const std::vector<EnvSetting>& settings);

}  // namespace dirweave
