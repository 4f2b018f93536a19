/*
 * Writes a directory page to a channel piece by piece, as HTML with one table of three columns.
 * WritePageHead must come first, as it opens the table, then the rows in the order they are to
 * appear, and WritePageTail last. A row links to the web link it is given, or, except for the up
 * row, to a yapp: or ax25: target built from the settings when that is empty. MAKE_LIST decides
 * throughout whether names and labels may be read as UTF-8 and have their controls shown.
 */
#include "pages/page_writer.h"

#include "build_config.h"
#include "pages/html.h"
#include "text/utf8.h"

#include <algorithm>

namespace dirweave {
namespace {

constexpr const char* kQ = "\"";

// A file row: its link "yapp:" + dir + "\\" + name (the name alone for the
// YAPP root: dir empty), or the web link given.
void FileRow(Channels& ch, int channel, const Settings& s, std::string_view dir, std::string_view name,
             std::string_view size, std::string_view description, NameForm form, std::string_view web) {
  // On a page of a run on a list of its own, names and labels in their own
  // characters, their controls shown; a host name is always in its own.
  const bool own = s.SiteConfig.MAKE_LIST;
  // Called twice a row, for the link target and for the text shown, which differ only in how
  // controls are written. For a host name the UTF-8 test replaces ValueForm's answer, which is
  // false on a DOS list: there "citt\xc3\xa0.txt" still shows as "citt&#224;.txt" and not as two
  // CP437 characters.
  auto write_name = [&](bool link) {
    TextForm f = ValueForm(name, own, link);
    if (form == NameForm::Host) f.utf8 = IsUtf8Text(name);
    WritePageText(ch, channel, name, f);
  };
  if (!web.empty()) {
    ch.WriteText(channel, "<tr><td><A HREF=\"");
    // The web link goes in as it stands, so the caller must pass it already encoded for a quoted
    // attribute.
    ch.WriteText(channel, web);
  } else {
    ch.WriteText(channel, "<tr><td><A HREF=\"yapp:");
    // dir "DOCS" and name "A.TXT" give "yapp:DOCS\A.TXT"; an empty dir gives "yapp:A.TXT", with no
    // leading "\".
    if (!dir.empty()) {
      WritePageText(ch, channel, dir, ValueForm(dir, own, true));
      ch.WriteText(channel, "\\");
    }
    write_name(true);
  }
  ch.WriteText(channel, "\">");
  write_name(false);
  ch.WriteText(channel, "</A><td>");
  WritePageText(ch, channel, size, true);
  ch.WriteText(channel, "<td>");
  WritePageText(ch, channel, description, ValueForm(description, own));
  ch.WriteLine(channel, "</TR>");
}

}  // namespace

// Overwrites every page colour, so it has to run before the colour keys are applied, or their
// values are lost.
void SetColourDefaults(Colours& c) {
  c.BodyBgColour = "#EEEEEE";
  c.TextColour = "#000000";
  c.LinkColour = "#009900";
  c.VlinkColour = "#003300";
  c.TableBgColour = "#F0F0C0";
  c.Head1BgColour = c.Head2BgColour = c.Head3BgColour = "#0000A0";
  c.Head1FontColour = c.Head2FontColour = c.Head3FontColour = "#FFFFFF";
}

// The title is returned with its tags and no references. WritePageHead puts it through PageMarkup,
// which keeps the tags; PageValue would show them as text.
Text BuildPageTitle(const SiteSettings& c) {
  return Join({"<TITLE>[", c.BBS, " BBS] Directory YAPP - DIRWEAVE ", kMaintainerCall, "</TITLE>"});
}

void WritePageHead(Channels& ch, int channel, const Settings& s, const Text& dir) {
  const Colours& p = s.PageColours;
  auto line = [&](std::initializer_list<std::string_view> pieces) { WritePieces(ch, channel, pieces); };
  // The texts m returns are temporaries that the pieces only view. They last until the end of the
  // whole call, which is enough because line writes them before it returns; a list of such pieces
  // must not be stored for later.
  auto m = [](std::string_view t) { return PageMarkup(t); };
  line({"<!DOCTYPE HTML PUBLIC ", kQ, "-//DIRWEAVE//xFBB-BBS//V1.0BETA//", m(kMaintainerCall), "-97", kQ, ">"});
  line({"<HTML>"});
  line({"<HEAD>"});
  line({m(s.PageTitle)});
  line({"<META NAME=", kQ, "DIRWEAVE", kQ, " CONTENT=", kQ, "Mozilla/3.01Gold [Netscape]", kQ, ">"});
  line({"</HEAD>"});
  line({"<BODY BGCOLOR=", kQ, m(p.BodyBgColour), kQ, " TEXT =", kQ, m(p.TextColour), kQ, " LINK   =", kQ,
        m(p.LinkColour), kQ, " VLINK=", kQ, m(p.VlinkColour), kQ, ">"});
  // A dir equal to YappName stands for the root of the YAPP area, the same test WriteFileRow uses
  // to leave the directory out of its links.
  if (dir == s.YappName) {
    line({"<H1 ALIGN=CENTER><B><U>", " ", m(s.SiteConfig.BBS), " BBS ", "  YAPP DIRECTORIES</U></B></H1>"});
  } else {
    line({"<H1 ALIGN=CENTER><B><U>", " ", m(s.SiteConfig.BBS), " BBS ", "  DIRECTORY : ",
          PageValue(dir, ValueForm(dir, s.SiteConfig.MAKE_LIST)), "</U></B></H1>"});
  }
  line({"<CENTER><P><HR></P>"});
  // The table stays open when the head is done, for the row writers to fill.
  line({"<table border bgcolor=", kQ, m(p.TableBgColour), kQ, ">"});
  line({"<TR>"});
  line({"<th bgcolor=", kQ, m(p.Head1BgColour), kQ, "><font color=", kQ, m(p.Head1FontColour), kQ,
        ">Programmi/Directory</FONT></th>"});
  line({"<th bgcolor=", kQ, m(p.Head2BgColour), kQ, "><font color=", kQ, m(p.Head2FontColour), kQ,
        ">Bytes</FONT></th>"});
  line({"<th bgcolor=", kQ, m(p.Head3BgColour), kQ, "><font color=", kQ, m(p.Head3FontColour), kQ,
        ">Descrizione</FONT></th>"});
  line({"</tr>"});
}

void WriteDirRow(Channels& ch, int channel, const Settings& s, std::string_view name,
                 std::string_view description, std::string_view web, std::string_view host) {
  const bool own = s.SiteConfig.MAKE_LIST;
  // host changes the name the reader sees, while the web link is used as given.
  const std::string_view name_shown = host.empty() ? name : host;
  Text shown = PageValue(name_shown, ValueForm(name_shown, own));
  Text label = PageValue(description, ValueForm(description, own));
  if (!web.empty()) {
    // The empty second cell keeps the label under the third heading, since a directory has no size
    // to show under "Bytes".
    WritePieces(ch, channel, {"<tr><td><A HREF=", kQ, web, kQ, ">", shown, "</A><td><td>", label, "</TR>"});
    return;
  }
  // The link target differs from the name shown only by its controls.
  const Text own_target = own ? PageValue(name, ValueForm(name, own, true)) : Text();
  const std::string_view target = own ? std::string_view(own_target) : std::string_view(shown);
  // With HtmlSub "WWW\" and name "DOCS" the target is "ax25:WWW\DOCS.htm": a directory's page lies
  // beside the others under its own name, unlike a folder's index.htm in WriteFolderRow.
  WritePieces(ch, channel,
              {"<tr><td><A HREF=", kQ, "ax25:", PageMarkup(s.HtmlSub), target, ".htm", kQ, ">", shown,
               "</A><td><td>", label, "</TR>"});
}

// There is no ax25: form here, so the caller must have a web link to give.
void WriteUpRow(Channels& ch, int channel, std::string_view web) {
  WritePieces(ch, channel, {"<tr><td><A HREF=", kQ, web, kQ, ">..</A><td><td></TR>"});
}

void WriteFolderRow(Channels& ch, int channel, const Settings& s, std::string_view name, std::string_view rel,
                    std::string_view description, std::string_view web) {
  const bool own = s.SiteConfig.MAKE_LIST;
  auto shown = [&](std::string_view t, bool link) {
    TextForm f = ValueForm(t, own, link);
    // Folder names are read as UTF-8 whenever they are valid, even when MAKE_LIST is off and
    // ValueForm would choose CP437.
    f.utf8 = IsUtf8Text(t);
    return PageValue(t, f);
  };
  std::string target(web);
  if (web.empty()) {
    std::string path(rel);
    // rel comes with "/" between its parts, but the ax25: target uses "\": "docs/radio" with
    // HtmlSub "WWW\" becomes "ax25:WWW\docs\radio\index.htm".
    std::replace(path.begin(), path.end(), '/', '\\');
    target = "ax25:" + PageMarkup(s.HtmlSub) + shown(path, true) + "\\index.htm";
  }
  WritePieces(ch, channel, {"<tr><td><A HREF=", kQ, target, kQ, ">",
                            shown(name, false), "</A><td><td>", PageValue(description, ValueForm(description, own)),
                            "</TR>"});
}

// link_dir is used unchanged and is not compared with YappName, so for a file in the YAPP root the
// caller must pass it empty.
void WriteHostFileRow(Channels& ch, int channel, const Settings& s, std::string_view link_dir,
                      std::string_view host_name, std::string_view size, std::string_view description,
                      std::string_view web) {
  FileRow(ch, channel, s, link_dir, host_name, size, description, NameForm::Host, web);
}

void WriteFileRow(Channels& ch, int channel, const Settings& s, const Text& dir, std::string_view name,
                  std::string_view size, std::string_view description, NameForm form, std::string_view web) {
  // With YappName "YAPP", a file in dir "YAPP" links as "yapp:A.TXT". Both branches are views, so
  // dir is not copied.
  FileRow(ch, channel, s, dir == s.YappName ? std::string_view() : std::string_view(dir), name, size, description,
          form, web);
}

// Written without a line end, because ClosePages compares the last bytes of a page's text with
// kPageTail; anything after it would make a finished page look unfinished and earn it a second
// tail.
void WritePageTail(Channels& ch, int channel) { ch.WriteText(channel, kPageTail); }

}  // namespace dirweave
