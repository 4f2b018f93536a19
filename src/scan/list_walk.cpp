#include "scan/list_walk.h"

#include "scan/list_grammar.h"

namespace dirweave {

ListLines ChannelLines(Channels& channels, int ch) {
  return [&channels, ch](Text* line) {
    if (channels.AtEnd(ch)) return false;
    channels.ReadLine(ch, line);
    return true;
  };
}

void WalkList(const Settings& s, const ListLines& lines, ListVisitor& v) {
  Text line;
  long n = 0;
  auto next = [&] {
    if (!lines(&line)) return false;
    v.LineRead(line, ++n);
    return true;
  };
  for (;;) {
    // Reading point: a new line, or the end of the scan.
    if (!next()) return;
    // Examining point: the line read, also the one a block ended on.
    for (;;) {
      Text dir = ListedDirectory(s, line);
      if (dir.empty()) break;
      if (!v.BlockBegins(dir, n)) return;
      BlockRules rules;
      BlockEnd how = BlockEnd::ListEnd;
      while (how == BlockEnd::ListEnd && next()) {
        switch (rules.Next(line)) {
          case BlockRules::Step::PassOver:
            break;
          case BlockRules::Step::Rule:
            how = BlockEnd::Rule;
            break;
          case BlockRules::Step::EndLine:
            how = BlockEnd::EndLine;
            break;
          case BlockRules::Step::DirRow:
            v.DirRow(line, n);
            break;
          case BlockRules::Step::FileRow:
            v.FileRow(line, n);
            break;
        }
      }
      if (how == BlockEnd::ListEnd) line.clear();
      v.BlockEnds(how, line, n);
      if (how == BlockEnd::ListEnd) return;
      if (how == BlockEnd::Rule) {
        next();  // read and passed over: the scan is over
        return;
      }
      // The block-end line is looked at again, as a header perhaps.
    }
  }
}

}  // namespace dirweave
