#pragma once

#include <cstdint>

namespace virusc
{
// The LCD's built-in glyphs for codes kLcdFontFirst to 0x7D, 8 rows each (bit 4 = leftmost dot).
constexpr int kLcdFontFirst = 0x20;
constexpr int kLcdFontCount = 94;
extern const uint8_t kLcdFont[kLcdFontCount][8];
}
