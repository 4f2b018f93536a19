#include "scan/scanner.h"

#include "pages/page_writer.h"
#include "platform/commands.h"
#include "scan/register.h"

namespace dirweave {
namespace {

void ShowProgress(RunState& s) {
  s.console.Write("Subdir:");
  s.console.Write(s.CurrentDir);
  if (s.CurrentDir == s.YappName && s.RootStarted) {
    s.console.WriteLine(" aggiornata.");
  } else {
    s.console.WriteLine(" completata.");
    if (s.CurrentDir == s.YappName) s.RootStarted = true;
  }
}

}  // namespace

void ScanList(RunState& s) {
  for (;;) {
    // Reading point: a new line, or the end of the scan.
    if (s.channels.AtEnd(1)) return;
    s.channels.ReadLine(1, &s.CurrentLine);
    // Examining point: the line in CurrentLine, also the one a block ended on.
    // The list's last line is examined like any other; the scan then ends at
    // the reading point, so that the pages still get their tails.
    for (;;) {
      if (s.ScanStopped) return;
      if (!s.CurrentLine.empty() && s.CurrentLine.back() == '\\') ParseHeader(s);
      if (!s.CurrentDir.empty()) {
        PrepareBlock(s);
        WritePage(s);
      }
      if (!s.BlockEnded) break;
      ShowProgress(s);
      s.BlockEnded = false;
      s.CurrentDir.clear();
    }
  }
}

void ParseHeader(RunState& s) {
  Text path = Left(s.CurrentLine, Length(s.CurrentLine) - 1);
  Text after_drive = TailAfterLast(path, ':');
  // Nothing after the drive ("C:\" or a lone "\"): the root of the users' area,
  // which FBB's all-files list opens with. It is never a YAPP directory, so it
  // opens no block; failing here would end every run on a real list.
  if (after_drive.empty()) return;
  Text rest = Right(after_drive, Length(after_drive) - 1);
  if (Upper(Left(rest, Length(s.YappName))) != s.YappName) return;
  Text name = TailAfterLast(rest, '\\');
  // The name becomes one path component of the page and capture names: it
  // must not reach into another directory.
  if (name.find('/') != Text::npos || name == "." || name == "..") return;
  s.CurrentDir = Join({s.CurrentDir, name});
}

void PrepareBlock(RunState& s) {
  SiteSettings& c = s.SiteConfig;
  s.YappBlockSeen = true;
  RegisterDir(s);
  s.PagePath = Join({c.USERS_PATH, s.HtmlSub, s.CurrentDir, ".HTM"});
  s.CapturePath = Join({s.FbbDir, s.PathSep, s.CurrentDir, ".DWH"});
  if (c.YAPP_PATH == c.USERS_PATH) {
    s.ListDirBase = Left(c.USERS_PATH, Length(c.USERS_PATH) - 1);
  } else {
    s.ListDirBase = Join({c.USERS_PATH, s.YappName});
    long k = Length(c.HTML_FILES) - Length(s.HtmlSub);
    if (Left(c.HTML_FILES, k) == c.YAPP_PATH) {
      c.HTML_FILES = Join({c.YAPP_PATH, s.HtmlSub});
      s.PagePath = Join({c.HTML_FILES, s.CurrentDir, ".HTM"});
    }
  }
  Text dir = s.CurrentDir == s.YappName ? s.ListDirBase
                                        : Join({s.ListDirBase, "\\", s.CurrentDir});
  RunCommand(s.fs, s.console, Command::Dir(dir, s.CapturePath));
}

}  // namespace dirweave
