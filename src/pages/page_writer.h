// The page writer: all the HTML of a page, its head (title and colours),
// its directory and file rows and its tail. Values from the all-files list
// and the captures are escaped; every byte above 127 is a character reference.
#pragma once

#include <string_view>

#include "platform/channels.h"
#include "state/settings.h"

namespace dirweave {

/// Sets the eleven page colours to their defaults.
void SetColourDefaults(Colours& c);

/// The title line of every page head.
Text BuildPageTitle(const SiteSettings& c);

/// The fifteen head lines of the page of a block's directory (the YAPP
/// root's heading when dir is YappName), on the channel.
void WritePageHead(Channels& ch, int channel, const Settings& s, const Text& dir);

/// A directory row: an "ax25:" link to the sub-directory's page, or the web
/// link given (WEB_LINKS: percent-encoded, written as it is); the name shown
/// is host, where given (a MAKE_LIST page shows the directory's host name).
void WriteDirRow(Channels& ch, int channel, const Settings& s, std::string_view name,
                 std::string_view description, std::string_view web = {}, std::string_view host = {});

/// The first row of a sub-directory's page with WEB_LINKS: ".." linking to
/// the root page.
void WriteUpRow(Channels& ch, int channel, std::string_view web);

/// How a file row's name is given: as the list names it (CP437), or as it
/// lies on the host (a long name, UTF-8 when it is that).
enum class NameForm { Dos, Host };

/// A file row: a "yapp:" link to the file (its directory first, unless it is
/// the YAPP root's), or the web link given, its size as the listing gave it,
/// its description.
void WriteFileRow(Channels& ch, int channel, const Settings& s, const Text& dir, std::string_view name,
                  std::string_view size, std::string_view description, NameForm form = NameForm::Dos,
                  std::string_view web = {});

/// The row of a directory whose page lies in a folder of the page directory:
/// its host name shown, its label, an "ax25:" link to HtmlSub + rel (its host
/// path below the YAPP root, "/" shown as "\\") + "\\index.htm", or the web
/// link given.
void WriteFolderRow(Channels& ch, int channel, const Settings& s, std::string_view name, std::string_view rel,
                    std::string_view description, std::string_view web = {});

/// A file row of such a page: its host name shown and linked as "yapp:" +
/// link_dir + "\\" + the host name, or the web link given.
void WriteHostFileRow(Channels& ch, int channel, const Settings& s, std::string_view link_dir,
                      std::string_view host_name, std::string_view size, std::string_view description,
                      std::string_view web = {});

/// The four tail lines.
inline constexpr std::string_view kPageTail = "</TABLE></CENTER><HR>\r\n<P><HR><P>\r\n</BODY>\r\n</HTML>\r\n";
void WritePageTail(Channels& ch, int channel);

}  // namespace dirweave
