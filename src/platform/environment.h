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

}  // namespace dirweave
