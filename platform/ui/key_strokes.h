// Key strokes this program gives its own windows, as if typed: a tool that hands its result to the
// control the user was editing (a calculator pasting into the focused field) sends them here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/messages.h"

namespace qx {

// A key pressed and released with the modifiers held, as the window that has this program's focus
// (else the main form) receives real input; text is what the key types. It reaches windows of this
// program only, never another program's.
void SynthesizeKeyStroke(uint16_t vk, TShiftState shift, const std::string& text);

}  // namespace qx
