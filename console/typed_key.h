// Which characters a player can type: the one rule that the terminal's key parser and the
// window's keyboard both follow, so that the same text gives the same keys everywhere.
#pragma once

#include <optional>

namespace zt {

// The key code of a typed character (a Unicode code point): its code page 437 code when the
// code page has it and the code is a character key, from 32 up, 127 left out. The glyphs of the
// control range (`←` is code 27, `♪` 13, `◄` 17) would act as Esc, Enter or Ctrl keys, so typed
// or pasted they give no key; Esc, Enter, Tab, Backspace and the Ctrl keys come from the keys
// themselves, never from text.
std::optional<int> typed_key(char32_t cp);

}  // namespace zt
