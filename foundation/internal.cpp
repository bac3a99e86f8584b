/*
 * Parses like atoi: skips blanks and TAB through CR, takes one sign, then digits, stopping at NUL
 * or after maxChars bytes unless negative.
 */
#include "foundation/internal.h"

#include <climits>

namespace foundation_detail {

int ParseDecimal(const char* text, int maxChars) {
  if (!text) return 0;
  int i = 0;
  auto more = [&] { return (maxChars < 0 || i < maxChars) && text[i] != '\0'; };
  while (more() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (more() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (more() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    // Clamped at INT_MAX + 1 so "-2147483648" yields INT_MIN; positive overflow ends at INT_MAX
    // below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

}  // namespace foundation_detail
