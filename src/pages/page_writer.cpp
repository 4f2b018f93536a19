#include "pages/page_writer.h"

#include "build_config.h"
#include "pages/html.h"
#include "pages/listing_matcher.h"

namespace dirweave {
namespace {

constexpr char kRule = '\xC4';      // a rule line begins with the box-drawing line
constexpr char kBlockEnd = '\xDB';  // a block-end line begins with the full block
constexpr const char* kQ = "\"";

void WriteHead(RunState& s) {
  Channels& ch = s.channels;
  const Colours& p = s.PageColours;
  auto line = [&](std::initializer_list<std::string_view> pieces) {
    WritePieces(ch, kPageChannel, pieces);
  };
  auto m = [](std::string_view t) { return PageMarkup(t); };
  line({"<!DOCTYPE HTML PUBLIC ", kQ, "-//DIRWEAVE//xFBB-BBS//V1.0BETA//", m(kMaintainerCall),
        "-97", kQ, ">"});
  line({"<HTML>"});
  line({"<HEAD>"});
  line({m(s.PageTitle)});
  line({"<META NAME=", kQ, "DIRWEAVE", kQ, " CONTENT=", kQ, "Mozilla/3.01Gold [Netscape]", kQ,
        ">"});
  line({"</HEAD>"});
  line({"<BODY BGCOLOR=", kQ, m(p.BodyBgColour), kQ, " TEXT =", kQ, m(p.TextColour), kQ,
        " LINK   =", kQ, m(p.LinkColour), kQ, " VLINK=", kQ, m(p.VlinkColour), kQ, ">"});
  if (s.CurrentDir == s.YappName) {
    line({"<H1 ALIGN=CENTER><B><U>", " ", m(s.SiteConfig.BBS), " BBS ",
          "  YAPP DIRECTORIES</U></B></H1>"});
  } else {
    line({"<H1 ALIGN=CENTER><B><U>", " ", m(s.SiteConfig.BBS), " BBS ", "  DIRECTORY : ",
          PageValue(s.CurrentDir), "</U></B></H1>"});
  }
  line({"<CENTER><P><HR></P>"});
  line({"<table border bgcolor=", kQ, m(p.TableBgColour), kQ, ">"});
  line({"<TR>"});
  line({"<th bgcolor=", kQ, m(p.Head1BgColour), kQ, "><font color=", kQ, m(p.Head1FontColour),
        kQ, ">Programmi/Directory</FONT></th>"});
  line({"<th bgcolor=", kQ, m(p.Head2BgColour), kQ, "><font color=", kQ, m(p.Head2FontColour),
        kQ, ">Bytes</FONT></th>"});
  line({"<th bgcolor=", kQ, m(p.Head3BgColour), kQ, "><font color=", kQ, m(p.Head3FontColour),
        kQ, ">Descrizione</FONT></th>"});
  line({"</tr>"});
}

void WriteDirRow(RunState& s, const BlockRows& rows) {
  Text name = PageValue(rows.SubDirName);
  WritePieces(s.channels, kPageChannel,
              {"<tr><td><A HREF=", kQ, "ax25:", PageMarkup(s.HtmlSub), name, ".htm", kQ, ">", name,
               "</A><td><td>", PageValue(rows.RowDescription), "</TR>"});
}

}  // namespace

BlockEnding WritePage(RunState& s, const Capture& capture) {
  Channels& ch = s.channels;
  if (s.CurrentDir == s.YappName && s.RootStarted) {
    ch.Open(kPageChannel, s.PagePath, OpenMode::Append);
  } else {
    ch.Open(kPageChannel, s.PagePath, OpenMode::Output);
    WriteHead(s);
  }
  BlockRows rows;
  rows.capture = &capture;
  BlockEnding ending;
  Text& line = ending.line;
  while (!ch.AtEnd(kListChannel)) {
    ch.ReadLine(kListChannel, &line);
    if (line.empty()) continue;
    if (line[0] == kRule) {
      if (rows.LastFileName.empty()) continue;  // a rule before the first file row
      ending.how = BlockEnd::Rule;
      break;
    }
    rows.RowDescription = TrimView(Columns(line, 30, line.size()));
    if (line[0] == kBlockEnd) {
      ending.how = BlockEnd::EndLine;
      break;
    }
    if (Columns(line, 14, 5) == "<DIR>") {
      rows.SubDirName = TrimView(Columns(line, 1, 13));
      WriteDirRow(s, rows);
      continue;
    }
    MatchFileRow(s, rows, line);
  }
  if (ending.how == BlockEnd::ListEnd) line.clear();
  if (s.SiteConfig.Orphans) LogOrphans(s, rows);
  ch.Close(kLogChannel);  // the mismatch log, if the block had a missing file
  ch.Close(kPageChannel);
  return ending;
}

}  // namespace dirweave
