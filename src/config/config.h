// The configuration reader: dirweave.cfg into the settings, the page colours
// and the derived names YappName and HtmlSub.
#pragma once

#include "state/run_state.h"

namespace dirweave {

/// Opens FbbDir + PathSep + "dirweave.cfg" on channel 1, hands every key line
/// to ApplyKey, closes the channel. Blank, comment and stray lines are skipped.
void ReadConfig(RunState& s);

/// Applies the key line in CurrentLine, reading its value lines from channel 1.
/// The key name is the line without its first and last character, upper-cased;
/// "[" alone is error 5; an unknown key reads nothing.
void ApplyKey(RunState& s);

/// Where the run puts the pages, with a trailing "\": the YAPP area plus
/// HtmlSub when HTML_FILES lies directly in the YAPP area, otherwise the
/// users' area plus HtmlSub. Error 5 when repeated HTML_FILES keys made HtmlSub
/// longer than HTML_FILES. The scanner and the closing pass both use it.
Text PageDirectory(const RunState& s);

/// The directory under which the run lists the YAPP area's directories: the
/// users' area itself when YAPP_PATH is the users' area, otherwise USERS_PATH
/// plus YappName.
Text ListingBase(const RunState& s);

}  // namespace dirweave
