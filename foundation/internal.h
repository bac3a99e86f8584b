// Rules shared by the readers of whole texts (tables and record files). Internal
// to the foundation.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace foundation_detail {

constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE); }
inline bool IsLeadByte(char c) { return IsLeadByte(static_cast<unsigned char>(c)); }

// TAB, CR, 0x1A, 0x1B and every byte from 0x20 up may stand in a loaded text.
inline bool IsAllowedByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 0x20 || b == '\t' || b == '\r' || b == 0x1A || b == 0x1B;
}

// Extra bytes a text buffer needs beyond its size for the end normalisation and a
// terminating NUL.
constexpr int kTextSlack = 3;

// Drops one final 0x1A, then adds CR LF when the text does not end with LF; a
// text left empty holds no line and stays empty. The buffer must have kTextSlack
// bytes beyond size; a NUL always follows the result. Returns the new size.
inline int NormalizeTextEnd(char* text, int size) {
  if (size > 0 && text[size - 1] == '\x1A') --size;
  if (size > 0 && text[size - 1] != '\n') {
    text[size++] = '\r';
    text[size++] = '\n';
  }
  text[size] = '\0';
  return size;
}

// The percentage of the text read once the LF at offset is reached.
inline int PercentAt(int offset, int size) {
  return size > 0 ? static_cast<int>(static_cast<std::int64_t>(offset) * 100 / size) : 100;
}

// A decimal number read the way the C library's atoi reads it (leading blanks,
// a sign, digits), saturated instead of overflowing.
int ParseDecimal(const char* text, int maxChars = -1);

// Clears buffer, asks query for a folder into it and, on success, appends a
// backslash and each name in turn. The path's length, or 0 with an empty buffer
// when the query fails or the path does not fit.
int BuildFolderPath(char* buffer, int size, int (*query)(char*, int), std::initializer_list<const char*> names);

}  // namespace foundation_detail
