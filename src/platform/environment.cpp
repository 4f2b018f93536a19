#include "platform/environment.h"

#include "text/errors.h"

extern char** environ;

namespace dirweave {

Text EnvValue(const std::vector<std::string>& environment, std::string_view name) {
  if (name.empty() || name.find_first_of(" =") != std::string_view::npos) Raise(kIllegalArgument);
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  }
  return Text();
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace dirweave
