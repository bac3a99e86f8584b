// File times: 100-ns intervals since 1601-01-01 UTC.
#include <ctime>

#include "platform/win/error.h"
#include "platform/win/file.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// The number of days from 1601-01-01 to 1970-01-01, which is 116444736000000000 ticks.
constexpr std::int64_t kDays1601To1970 = 134774;

std::uint64_t ToU64(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromU64(std::uint64_t v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day is the last day of its year. The 400-year era holds
  // 146097 days, and 719468 moves day zero from 0000-03-01 to 1970-01-01. Example: 1601-01-01
  // gives y=1600, era 4, doy 306, result -134774.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  // Inverse of DaysFromCivil: z is shifted to count from 0000-03-01, then split into eras and
  // years of the era.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  std::uint64_t x = ToU64(*a), y = ToU64(*b);
  // Compared as unsigned 64-bit values; neither pointer is checked.
  return x < y ? -1 : x > y ? 1 : 0;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st) {
  // Values above the int64 maximum are refused, so the signed cast below keeps every accepted
  // value.
  if (!ft || !st || ToU64(*ft) > 0x7FFFFFFFFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto t = static_cast<std::int64_t>(ToU64(*ft));
  // days counts from 1601 and rest is the time of day in ticks.
  const std::int64_t days = t / kTicksPerDay;
  std::int64_t rest = t % kTicksPerDay;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDays1601To1970, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  // Sunday is 0: day 0 gives 1, Monday.
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
  rest %= kTicksPerSecond * 3600;
  st->wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60));
  rest %= kTicksPerSecond * 60;
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  // Sub-millisecond ticks are dropped, not rounded.
  st->wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft) {
  static const unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Checks each field's range, including February 29 in leap years only; wDayOfWeek is not read.
  if (!st || !ft || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > kMonthDays[st->wMonth - 1] + ((st->wMonth == 2 && IsLeap(st->wYear)) ? 1u : 0u) ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
  const std::int64_t secs = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  *ft = FromU64(static_cast<std::uint64_t>(secs * kTicksPerSecond + st->wMilliseconds * 10000LL));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
  if (!ft || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint64_t t = ToU64(*ft);
  std::time_t secs = static_cast<std::time_t>(static_cast<std::int64_t>(t / kTicksPerSecond) -
                                              kDays1601To1970 * 86400);
  std::tm tm{};
  // The UTC offset in force at that instant (tm_gmtoff) is added: an offset of +9 hours adds
  // 324000000000 ticks.
  localtime_r(&secs, &tm);
  *local = FromU64(t + static_cast<std::uint64_t>(static_cast<std::int64_t>(tm.tm_gmtoff) * kTicksPerSecond));
  return TRUE;
}
