/*
 * Turns the thread's last error or an errno value into a Win32-facility HRESULT, using E_FAIL when
 * that error is zero, and prints HRESULTs as hex text.
 */
#include "platform/com/hresult.h"

#include <cstdio>

#include "platform/win/error.h"

namespace com {

HRESULT HresultFromLastError() {
  DWORD e = GetLastError();
  return e == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(e);
}

HRESULT HresultFromErrno(int err) {
  DWORD e = win::ErrorFromErrno(err);
  return e == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(e);
}

std::string HresultText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace com
