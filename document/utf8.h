// UTF-8 sequences, checked byte by byte.
#pragma once

#include <cstddef>

namespace document {

// The length (1 to 4) of the valid UTF-8 sequence at `p`, which has `n`
// bytes left, with its code point in `code`; 0 when the bytes there are no
// valid sequence (a stray continuation byte, an overlong form, a surrogate,
// a code point above U+10FFFF or a sequence cut short).
inline int Utf8Sequence(const unsigned char* p, std::size_t n, char32_t& code) {
  if (n == 0) return 0;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  int length;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = b0 & 0x07;
  } else {
    return 0;
  }
  if (n < static_cast<std::size_t>(length)) return 0;
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace document
