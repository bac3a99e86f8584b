// The cloud kept in a local folder, shared by the synchronizer component and the
// command-line client that plays the mobile app. Layout under $KDW_ROOT/cloud/:
//
//   settings.ini                      behaviour modes of the component (settings.h)
//   .lock                             taken while accounts, devices or bindings change
//   groups/<group ID>/account.tsv     GroupID, MailAddr, Password (salted PBKDF2 hash,
//                                     never the password itself), Created
//   groups/<group ID>/devices/<id>.tsv   one client device: Id, Name, Registered, Number
//   groups/<group ID>/Inbox/ Outbox/ Contact/   the group's three synced folders
//   groups/<group ID>/notifications/<time>-<n>.txt   push notifications
//   machines/<machine ID>.tsv         the group a manager computer belongs to
//   mail/<time>-<n>.txt               mails sent to users (temporary passwords)
//
// Record files (*.tsv here) are UTF-8 lines "key<TAB>value" ending in CR LF;
// notifications and mails are a few "Key: value" header lines, an empty line
// and the text. Every file is written under a temporary name and renamed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "neighbours/common/posix_files.h"
#include "syncapi/synchronizer.h"

namespace cloud {

std::string CloudRoot();  // $KDW_ROOT/cloud (path.h's root folder)
std::string GroupFolder(const std::string& groupId);
// "Inbox", "Outbox", "Contact" for the folder ids 1 to 3; null for others.
const char* SyncFolderName(LONG folderId);

// Group IDs and passwords: 7 to 80 characters of "a-z0-9@_-#".
bool IsValidAccountChars(std::string_view text);
// One "@" with text on both sides, printable ASCII without blanks, at most 256.
bool IsValidMailAddress(std::string_view text);
// 32 lower-case hexadecimal digits.
bool IsValidDeviceId(std::string_view text);
// Text that a record line can hold: no control bytes.
bool IsRecordText(std::string_view text);

// "%04d/%02d/%02d %02d:%02d:%02d" of the local time now (test clock aware).
std::string NowText();

// Holds the cloud's lock for its life (flock on .lock, so also against the
// client in another process).
class CloudLock {
 public:
  CloudLock();
  CloudLock(const CloudLock&) = delete;
  CloudLock& operator=(const CloudLock&) = delete;
  bool Held() const { return lock_ && lock_->Held(); }

 private:
  std::optional<neighbours::FileLock> lock_;
};

struct Account {
  std::string groupId;
  std::string mailAddr;
  std::string passwordHash;
  std::string created;
};
bool LoadAccount(const std::string& groupId, Account* out);

// S_OK, SYNC_E_GROUP_ID_IN_USE, or SYNC_E_REGIST_FAILED when it cannot be stored.
HRESULT CreateGroup(const std::string& groupId, const std::string& password, const std::string& mailAddr);
// S_OK, or E_FAIL for no such group or a wrong password.
HRESULT CheckCredentials(const std::string& groupId, const std::string& password);
// S_OK; SYNC_S_NO_SUCH_ACCOUNT when the current group, password or mail address
// (compared without case) is wrong; SYNC_E_GROUP_ID_IN_USE; SYNC_E_UPDATE_FAILED.
HRESULT ChangeGroup(const std::string& curGroupId, const std::string& curPassword, const std::string& curMailAddr,
                    const std::string& newGroupId, const std::string& newPassword, const std::string& newMailAddr);
// Sets a new random temporary password and mails it to the group's address:
// S_OK, SYNC_S_NO_SUCH_ACCOUNT, or E_FAIL when it cannot be stored.
HRESULT ResetPassword(const std::string& groupId);

// The group of a manager computer; empty when it has none (or its group is gone).
std::string MachineGroup(const std::string& machineId);
bool BindMachine(const std::string& machineId, const std::string& groupId);
bool UnbindMachine(const std::string& machineId);

struct Device {
  std::string id;
  std::string name;  // UTF-8
  std::string registered;
  long number = 0;  // order of registration
};
// In the order of registration.
std::vector<Device> ListDevices(const std::string& groupId);
// S_OK with the new device; E_INVALIDARG for a name a record cannot hold; E_FAIL.
HRESULT AddDevice(const std::string& groupId, const std::string& nameUtf8, Device* out);
// S_OK also when the device was gone already; E_FAIL when it cannot be removed.
HRESULT RemoveDevice(const std::string& groupId, const std::string& deviceId);

struct Message {
  std::string file;                                          // file name in its folder
  std::vector<std::pair<std::string, std::string>> headers;  // in file order
  std::string text;                                          // UTF-8
  std::string Header(const std::string& key) const;
};
// Writes a push notification to the group's devices; S_OK or E_FAIL.
HRESULT AddNotification(const std::string& groupId, const std::string& textUtf8,
                        const std::vector<std::string>& deviceIds);
std::vector<Message> ListNotifications(const std::string& groupId);  // oldest first
std::vector<Message> ListMails();                                     // oldest first

}  // namespace cloud
