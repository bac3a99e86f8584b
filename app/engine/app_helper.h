// The account helper: the dialogs' and the bridge's way to the stored cloud
// account, the checks of what the user types, the local sync folders and a
// line splitter. Stateless: build one on the stack, call, drop. The account and
// folder members go through GetAppCore() and do nothing (or give "") without
// one. Text is CP932. GUI-free; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

class CAppHelper {
 public:
  // CAppCore::LoadAccount; without a core the outputs stay as they were.
  void GetCloudAccount(std::string* mailAddr, std::string* groupId, std::string* password, BOOL* autoLogin) const;
  // CAppCore::SaveAccountSetAutoLogin / SaveAccount / SaveAccountKeepAutoLogin;
  // false without a core or when a write failed.
  bool SetCloudAutoLogin(BOOL autoLogin) const;
  bool WriteCloudAccount(const std::string& mailAddr, const std::string& groupId, const std::string& password,
                         BOOL autoLogin) const;
  bool WriteCloudAccountKeepAutoLogin(const std::string& mailAddr, const std::string& groupId,
                                      const std::string& password) const;

  // Non-empty; half-width characters only (in CP932: bytes 0x20-0x7E; double-byte
  // characters, half-width katakana and control bytes are not); no blank (" " or
  // "　") after the first character; exactly one "@", neither first nor last;
  // a "." in the domain, not its first character.
  bool IsValidMailAddress(const char* address) const;
  // 7 to 80 bytes, each one of "abcdefghijklmnopqrstuvwxyz0123456789@_-#".
  bool IsValidAccountChars(const char* text) const;

  // The local folder of a sync folder (SyncFolderId 1 Inbox, 2 Outbox, 3
  // Contact); "" for any other id or without a core.
  std::string GetAppFolder(int folderId) const;
  std::string GetShareFolder() const;
  // folder "\" name; "" without a core.
  std::string GetInboxItemPath(const std::string& name) const;
  std::string GetOutboxItemPath(const std::string& name) const;
  std::string GetContactItemPath(const std::string& name) const;
  std::string GetContactListItemPath(const std::string& name) const;

  // The pieces between the delimiter's occurrences (multibyte-aware: a trail byte
  // never matches), the last piece after the last occurrence included (possibly
  // empty). No piece at all when the delimiter is null or empty or does not occur.
  std::vector<std::string> SplitString(const char* text, const char* delimiter) const;
};
