// The current user's browser LAN settings (automatic detection, configuration
// script, LAN proxy, bypass list) as stored in the registry value
// "DefaultConnectionSettings" under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections.
//
// The constructor does all the reading; the getters return copies. Without
// readable settings every flag is FALSE and every string empty: the key or
// value missing, an empty value, or a value shorter than the fields it
// announces (a damaged value is never read past its end). Reading never
// creates a key. Nothing is reported to the user.
//
// Value layout (32-bit little-endian numbers, strings without terminator, a
// string also ending at a zero byte inside it):
//   0 number, 4 number (not read), 8 flags (0x08 auto-detect, 0x04 script,
//   0x02 LAN proxy), 12 L1, 16 proxy string, 16+L1 L2, 20+L1 bypass list,
//   20+L1+L2 L3, 24+L1+L2 script URL, then further settings (not read).
// A proxy string that begins with "http=", "https=", "ftp=" or "socks="
// (case-sensitive) is a per-protocol list of ";"-separated entries; any other
// proxy string is the HTTP proxy as a whole.
#pragma once

#include <cstddef>

#include "platform/ui/cstring.h"
#include "platform/win/types.h"

class CIEProxyInfo {
 public:
  // Reads the registry value.
  CIEProxyInfo();
  // Reads a value's bytes as they would stand in the registry.
  CIEProxyInfo(const BYTE* data, std::size_t size);
  ~CIEProxyInfo();

  BOOL IsAutoDetect() const { return m_bAutoDetect; }
  BOOL IsAutoConfig() const { return m_bAutoConfig; }
  BOOL IsProxyEnabled() const { return m_bProxyEnable; }
  BOOL IsPerProtocol() const { return m_bPerProtocol; }
  CString GetHttpProxy() const { return m_strHttpProxy; }
  CString GetHttpsProxy() const { return m_strHttpsProxy; }
  CString GetFtpProxy() const { return m_strFtpProxy; }
  CString GetSocksProxy() const { return m_strSocksProxy; }
  CString GetAutoConfigUrl() const { return m_strAutoConfigUrl; }
  CString GetBypassList() const { return m_strBypassList; }

 private:
  void Parse(const BYTE* data, std::size_t size);
  void SetProxyString(const CString& proxy);

  BOOL m_bAutoDetect = FALSE;
  BOOL m_bAutoConfig = FALSE;
  BOOL m_bProxyEnable = FALSE;
  BOOL m_bPerProtocol = FALSE;
  CString m_strHttpProxy;
  CString m_strHttpsProxy;
  CString m_strFtpProxy;
  CString m_strSocksProxy;
  CString m_strAutoConfigUrl;
  CString m_strBypassList;
};
