// What `dirweave --check` found: one line per finding, in English, each
// starting with "ok", "warning" or "error".
#pragma once

#include <string>
#include <vector>

namespace dirweave {

struct Findings {
  std::vector<std::string> lines;
  int errors = 0, warnings = 0;
  /// The lines the run's mismatch log holds when the run reports it, in its
  /// order: an earlier run's lines it is appended to, what the pages leave
  /// out, each listed file missing, each orphan (with ORPHANS). Empty when
  /// the run logs nothing; meaningful only without errors.
  std::vector<std::string> log;
  /// What the run that --check ran met: the error it ended with (0 for
  /// none), the operation that met it, the file it named, whether it ended
  /// without even its error message, and every message it put into the
  /// import file.
  struct RunSeen {
    int error = 0;
    std::string operation, file;
    bool fatal = false;
    std::vector<std::string> mailed;
    int status = 0;  // the run's exit status
  } run;

  void Ok(const std::string& text) { lines.push_back("ok: " + text); }
  void Warning(const std::string& text) {
    lines.push_back("warning: " + text);
    ++warnings;
  }
  void Error(const std::string& text) {
    lines.push_back("error: " + text);
    ++errors;
  }
  /// The closing line: how many errors and warnings.
  std::string Summary() const {
    return std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
           std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  }
};

}  // namespace dirweave
