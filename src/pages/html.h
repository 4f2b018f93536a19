// How texts go into a page: pure ASCII, every byte above 127 as the numeric
// character reference of its CP437 character; values from the all-files list
// and the captures HTML-escaped as well.
#pragma once

#include <string_view>

#include "platform/channels.h"
#include "text/text.h"

namespace dirweave {

/// How a value goes into a page: escaped ("&", "<", ">", the quotation mark),
/// its characters referenced as UTF-8 (else its high bytes as CP437), byte
/// 127 and the controls that make a name read as another one (bidirectional
/// marks and overrides, zero-width characters) shown as the console shows
/// them ("\u202e", "\x7f"), or percent-encoded inside a link target.
struct TextForm {
  bool escape = true;
  bool utf8 = false;
  bool visible = false;
  bool link = false;
};

/// The form of a value from the list or the disk: the CP437 of a DOS list
/// as always, or on a page of a run on a list of its own (own: MAKE_LIST)
/// a label's or name's own characters when it is valid UTF-8, its controls
/// visible; link: it goes into a link target.
TextForm ValueForm(std::string_view text, bool own, bool link = false);

/// A value of dirweave.cfg or of the tool itself: markup kept, bytes above 127
/// as "&#N;".
Text PageMarkup(std::string_view text);

/// A value from the all-files list or a capture: "&", "<", ">" and the
/// quotation mark escaped, bytes above 127 as "&#N;".
Text PageValue(std::string_view text);
/// The same in the form given.
Text PageValue(std::string_view text, TextForm form);

/// A host name as it lies on the disk (a long name the pages show from the
/// disk): escaped as PageValue does, its characters as references when it is
/// UTF-8 ("citt\xc3\xa0.txt" as "citt&#224;.txt"), its high bytes as CP437
/// otherwise.
Text PageHostName(std::string_view name);

/// Writes a value into a page, escaped as PageValue does (or only with its
/// high bytes referenced, as PageMarkup does, when escape is false), straight
/// into the channel.
void WritePageText(Channels& ch, int channel, std::string_view text, bool escape);
/// The same in the form given.
void WritePageText(Channels& ch, int channel, std::string_view text, TextForm form);

/// Writes one page line as pieces, with nothing between them, then CR LF. The
/// line is never joined into one text, so no length limit applies to it.
void WritePieces(Channels& ch, int channel, std::initializer_list<std::string_view> pieces);

}  // namespace dirweave
