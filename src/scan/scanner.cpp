#include "scan/scanner.h"

#include "config/config.h"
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
    if (s.channels.AtEnd(kListChannel)) return;
    s.channels.ReadLine(kListChannel, &s.CurrentLine);
    // Examining point: the line in CurrentLine, also the one a block ended on.
    // The list's last line is examined like any other; the scan then ends at
    // the reading point, so that the pages still get their tails.
    for (;;) {
      if (!s.CurrentLine.empty() && s.CurrentLine.back() == '\\') ParseHeader(s);
      if (s.CurrentDir.empty()) break;
      Capture capture = PrepareBlock(s);
      BlockEnding ending = WritePage(s, capture);
      if (ending.how == BlockEnd::ListEnd) return;  // the list ran out in the block
      if (ending.how == BlockEnd::Rule) {
        // A rule line after a file row ends the scan, once one more line has
        // been read and passed over.
        if (!s.channels.AtEnd(kListChannel)) s.channels.ReadLine(kListChannel, &s.CurrentLine);
        return;
      }
      ShowProgress(s);
      s.CurrentDir.clear();
      s.CurrentLine = std::move(ending.line);  // looked at again, as a header perhaps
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

Capture PrepareBlock(RunState& s) {
  const SiteSettings& c = s.SiteConfig;
  s.YappBlockSeen = true;
  RegisterDir(s);
  s.CapturePath = Join({s.FbbDir, s.PathSep, s.CurrentDir, ".DWH"});
  s.ListDirBase = ListingBase(s);
  // A YAPP area that is the users' area itself never asks where HTML_FILES
  // lies; its pages go into the users' area, a broken HtmlSub showing only at
  // the closing pass, as it always did.
  Text pages = c.YAPP_PATH == c.USERS_PATH ? Join({c.USERS_PATH, s.HtmlSub}) : PageDirectory(s);
  s.PagePath = Join({pages, s.CurrentDir, ".HTM"});
  Text dir = s.CurrentDir == s.YappName ? s.ListDirBase
                                        : Join({s.ListDirBase, "\\", s.CurrentDir});
  Capture capture;
  RunCommand(s.fs, s.console, Command::Dir(dir, s.CapturePath), &capture.text);
  return capture;
}

}  // namespace dirweave
