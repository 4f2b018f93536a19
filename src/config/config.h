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

}  // namespace dirweave
