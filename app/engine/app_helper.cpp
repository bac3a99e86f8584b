/*
 * Implements the stateless account helper. Account reads and writes forward to the application
 * core when GetAppCore() gives one. The input checks work on CP932 bytes, the folder getters copy
 * the core's stored folder strings, and the path builders join a folder and a name with a
 * backslash. FindAtBoundary steps through the text one character at a time, taking two bytes after
 * a lead byte, so a match never starts on a trail byte; both the blank check and SplitString rely
 * on this.
 */
#include "app/engine/app_helper.h"

#include <cstring>

#include "app/engine/app_core.h"
#include "platform/win/codepage.h"
#include "syncapi/synchronizer.h"

namespace {

// Byte offset of the first occurrence of needle at a character boundary, or npos.
size_t FindAtBoundary(const std::string& text, const std::string& needle, size_t from) {
  // An empty needle would match at every position, so it is treated as not found.
  if (needle.empty()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= text.size();) {
    if (text.compare(i, needle.size(), needle) == 0) return i;
    // Skips a lead byte's trail byte so that a trail byte equal to the needle's first byte is
    // never matched; a lead byte in the last position advances by one.
    i += win::IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
  }
  return std::string::npos;
}

// A CP932 character the platform classes as half-width and not katakana: the
// printable single-byte ones. Lead bytes start double-byte characters,
// 0xA1-0xDF are half-width katakana, the rest are not characters; control
// bytes do not belong in a typed address.
bool IsHalfWidthNonKatakana(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

std::string Join(const char* folder, const std::string& name) {
  // Callers pass a null folder when there is no core, so both checks give "" in that case.
  if (!folder || !GetAppCore()) return {};
  return std::string(folder) + "\\" + name;
}

}  // namespace

void CAppHelper::GetCloudAccount(std::string* mailAddr, std::string* groupId, std::string* password,
                                 BOOL* autoLogin) const {
  if (CAppCore* core = GetAppCore()) core->LoadAccount(mailAddr, groupId, password, autoLogin);
}

bool CAppHelper::SetCloudAutoLogin(BOOL autoLogin) const {
  CAppCore* core = GetAppCore();
  return core && core->SaveAccountSetAutoLogin(autoLogin);
}

bool CAppHelper::WriteCloudAccount(const std::string& mailAddr, const std::string& groupId,
                                   const std::string& password, BOOL autoLogin) const {
  CAppCore* core = GetAppCore();
  return core && core->SaveAccount(mailAddr, groupId, password, autoLogin);
}

bool CAppHelper::WriteCloudAccountKeepAutoLogin(const std::string& mailAddr, const std::string& groupId,
                                                const std::string& password) const {
  CAppCore* core = GetAppCore();
  return core && core->SaveAccountKeepAutoLogin(mailAddr, groupId, password);
}

bool CAppHelper::IsValidMailAddress(const char* address) const {
  if (!address || !*address) return false;
  const std::string a(address);
  for (unsigned char c : a)
    if (!IsHalfWidthNonKatakana(c)) return false;
  for (const char* blank : {" ", "　"}) {
    size_t at = FindAtBoundary(a, blank, 0);
    if (at != std::string::npos && at != 0) return false;
  }
  size_t count = 0, last = std::string::npos;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] == '@') {
      ++count;
      last = i;
    }
  if (count != 1 || last == 0 || last == a.size() - 1) return false;
  const std::string domain = a.substr(last + 1);
  size_t dot = domain.find('.');
  return dot != std::string::npos && dot != 0;
}

bool CAppHelper::IsValidAccountChars(const char* text) const {
  if (!text) return false;
  const size_t n = std::strlen(text);
  // The length is counted in bytes, and uppercase letters are not in the allowed set.
  if (n < 7 || n > 80) return false;
  static const char kAllowed[] = "abcdefghijklmnopqrstuvwxyz0123456789@_-#";
  for (size_t i = 0; i < n; ++i)
    if (!std::strchr(kAllowed, text[i])) return false;
  return true;
}

std::string CAppHelper::GetAppFolder(int folderId) const {
  CAppCore* core = GetAppCore();
  if (!core) return {};
  switch (folderId) {
    case SYNC_FOLDER_INBOX: return core->m_szInboxFolder;
    case SYNC_FOLDER_OUTBOX: return core->m_szOutboxFolder;
    case SYNC_FOLDER_CONTACT: return core->m_szContactFolder;
    default: return {};
  }
}

std::string CAppHelper::GetShareFolder() const {
  CAppCore* core = GetAppCore();
  return core ? core->m_szShareFolder : std::string();
}

std::string CAppHelper::GetInboxItemPath(const std::string& name) const {
  CAppCore* core = GetAppCore();
  return Join(core ? core->m_szInboxFolder : nullptr, name);
}

std::string CAppHelper::GetOutboxItemPath(const std::string& name) const {
  CAppCore* core = GetAppCore();
  return Join(core ? core->m_szOutboxFolder : nullptr, name);
}

std::string CAppHelper::GetContactItemPath(const std::string& name) const {
  CAppCore* core = GetAppCore();
  return Join(core ? core->m_szContactFolder : nullptr, name);
}

std::string CAppHelper::GetContactListItemPath(const std::string& name) const {
  CAppCore* core = GetAppCore();
  return Join(core ? core->m_szContactListFolder : nullptr, name);
}

std::vector<std::string> CAppHelper::SplitString(const char* text, const char* delimiter) const {
  std::vector<std::string> pieces;
  // A null text or delimiter gives an empty vector, and so does an empty delimiter, which
  // FindAtBoundary would never find anyway.
  if (!text || !delimiter || !*delimiter) return pieces;
  const std::string t(text), d(delimiter);
  size_t at = FindAtBoundary(t, d, 0);
  // When the delimiter does not occur, the result is no pieces, not the whole text as a single
  // piece.
  if (at == std::string::npos) return pieces;
  size_t from = 0;
  // Example: "a,b," split at "," gives "a", "b" and a trailing "", because the last piece is taken
  // from just after the final comma.
  while (at != std::string::npos) {
    pieces.push_back(t.substr(from, at - from));
    from = at + d.size();
    at = FindAtBoundary(t, d, from);
  }
  pieces.push_back(t.substr(from));
  return pieces;
}
