#include "neighbours/cloud/store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "neighbours/cloud/crypto.h"
#include "neighbours/cloud/fsutil.h"
#include "platform/win/codepage.h"
#include "platform/win/path.h"
#include "platform/win/time.h"

namespace cloud {
namespace {

constexpr const char* kAccountFile = "account.tsv";

using Record = std::vector<std::pair<std::string, std::string>>;

// One "key\tvalue\r\n" line per pair, in order; ParseRecord reads this back.
std::string RecordText(const Record& r) {
  std::string out;
  for (const auto& [k, v] : r) out += k + "\t" + v + "\r\n";
  return out;
}

// Accepts LF or CRLF line ends; lines without a tab are dropped, and a value keeps any further
// tabs because the split is at the first one.
Record ParseRecord(const std::string& text) {
  Record r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (tab != std::string::npos) r.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return r;
}

// First match wins; a missing key yields an empty string, which looks the same as an empty value.
std::string Field(const Record& r, const std::string& key) {
  for (const auto& [k, v] : r)
    if (k == key) return v;
  return {};
}

// Splits the path at its last slash so the file is read relative to its opened folder without
// following a link; callers always build the path as folder + "/" + name.
bool ReadRecord(const std::string& path, Record* out) {
  size_t slash = path.rfind('/');
  Fd dir = OpenFolder(path.substr(0, slash));
  std::string text;
  if (!dir.Valid() || !ReadFileAt(dir.Get(), path.substr(slash + 1), &text)) return false;
  *out = ParseRecord(text);
  return true;
}

std::string MachinesFolder() { return CloudRoot() + "/machines"; }
std::string MailFolder() { return CloudRoot() + "/mail"; }

// ASCII-only case-blind comparison, used for mail addresses.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Mode 0600 because the record holds the password hash.
bool WriteAccount(const std::string& folder, const Account& a) {
  Record r = {{"GroupID", a.groupId}, {"MailAddr", a.mailAddr}, {"Password", a.passwordHash},
              {"Created", a.created}};
  return WriteFileAtomic(folder + "/" + kAccountFile, RecordText(r), 0600);
}

// A unique, time-ordered file name: "<epoch ms>-<random>.txt".
std::string MessageName() {
  // Zero-padding to 13 digits keeps the sorted order of ListFiles equal to time order.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%013lld", static_cast<long long>(win::EpochMs()));
  return std::string(buf) + "-" + RandomHex(4) + ".txt";
}

// The layout ListMessages parses: headers, an empty line, then the body as is.
std::string MessageText(const Record& headers, const std::string& text) {
  std::string out;
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  return out + "\r\n" + text;
}

// A missing folder gives an empty list, and unreadable files are skipped. For example, "Date:
// x\r\n\r\nhi" yields the header (Date, x) and the text "hi"; a file with no empty line keeps its
// header lines and gets empty text.
std::vector<Message> ListMessages(const std::string& folder) {
  std::vector<Message> list;
  Fd dir = OpenFolder(folder);
  if (!dir.Valid()) return list;
  int skipped = 0;
  for (const std::string& f : ListFiles(dir.Get(), &skipped)) {
    std::string data;
    if (!ReadFileAt(dir.Get(), f, &data)) continue;
    Message m;
    m.file = f;
    size_t pos = 0;
    for (;;) {
      size_t end = data.find("\r\n", pos);
      // end == pos is the empty line that separates the headers from the body.
      if (end == std::string::npos || end == pos) {
        m.text = end == std::string::npos ? std::string() : data.substr(end + 2);
        break;
      }
      std::string line = data.substr(pos, end - pos);
      size_t colon = line.find(": ");
      // Header lines without ": " are dropped.
      if (colon != std::string::npos) m.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      pos = end + 2;
    }
    list.push_back(std::move(m));
  }
  return list;
}

}  // namespace

std::string CloudRoot() { return win::RootFolder() + "/cloud"; }
// Only appends the ID; callers check it with IsValidAccountChars before it is used as a path part.
std::string GroupFolder(const std::string& groupId) { return CloudRoot() + "/groups/" + groupId; }

// Maps the folder IDs to the sub-folder names CreateGroup makes; any other ID gives nullptr.
const char* SyncFolderName(LONG folderId) {
  switch (folderId) {
    case SYNC_FOLDER_INBOX: return "Inbox";
    case SYNC_FOLDER_OUTBOX: return "Outbox";
    case SYNC_FOLDER_CONTACT: return "Contact";
    default: return nullptr;
  }
}

// 7 to 80 characters of lower-case letters, digits and @ _ - #, so neither '/' nor '.' can occur;
// e.g. "abc" is too short and "Team-01" fails on its upper-case letter.
bool IsValidAccountChars(std::string_view t) {
  if (t.size() < 7 || t.size() > 80) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '_' || c == '-' || c == '#';
    if (!ok) return false;
  }
  return true;
}

// Printable ASCII without spaces and exactly one '@' that is neither first nor last: "a@b" passes,
// "@b" and "a@@b" fail.
bool IsValidMailAddress(std::string_view t) {
  if (t.empty() || t.size() > 256) return false;
  for (unsigned char c : t)
    if (c <= 0x20 || c >= 0x7F) return false;
  size_t at = t.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < t.size() && t.find('@', at + 1) == std::string_view::npos;
}

// Device files are named by this 32-character lower-case hexadecimal ID plus ".tsv".
bool IsValidDeviceId(std::string_view t) {
  if (t.size() != 32) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Rejects control bytes, tab, CR and LF included, which would break the record's line format;
// bytes of 0x80 and up pass, so UTF-8 names are allowed.
bool IsRecordText(std::string_view t) {
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string NowText() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return buf;
}

CloudLock::CloudLock() {
  // When the cloud root cannot be made, lock_ stays empty and no lock file is opened.
  if (MakeFolders(CloudRoot())) lock_.emplace(CloudRoot() + "/.lock", 0600, O_NOFOLLOW);
}

bool LoadAccount(const std::string& groupId, Account* out) {
  if (!IsValidAccountChars(groupId)) return false;
  Record r;
  if (!ReadRecord(GroupFolder(groupId) + "/" + kAccountFile, &r)) return false;
  out->groupId = Field(r, "GroupID");
  out->mailAddr = Field(r, "MailAddr");
  out->passwordHash = Field(r, "Password");
  out->created = Field(r, "Created");
  // The stored GroupID must equal the requested one, so a record sitting in another group's folder
  // does not load.
  return out->groupId == groupId;
}

HRESULT CreateGroup(const std::string& groupId, const std::string& password, const std::string& mailAddr) {
  CloudLock lock;
  if (!lock.Held() || !IsValidAccountChars(groupId)) return SYNC_E_REGIST_FAILED;
  std::string groups = CloudRoot() + "/groups";
  if (!MakeFolders(groups)) return SYNC_E_REGIST_FAILED;
  struct stat st;
  // lstat counts a link or a file of that name as taken too.
  if (lstat(GroupFolder(groupId).c_str(), &st) == 0) return SYNC_E_GROUP_ID_IN_USE;
  // Built aside and renamed into place, so a group is either whole or absent.
  std::string staging = groups + "/.new-" + groupId + "-" + RandomHex(4);
  Account a{groupId, mailAddr, HashPassword(password), NowText()};
  // Each step runs only when the ones before it succeeded; the hidden staging name is renamed into
  // place only once the account and all five sub-folders exist.
  bool ok = !a.passwordHash.empty() && MakeFolders(staging) && WriteAccount(staging, a);
  for (const char* sub : {"devices", "notifications", "Inbox", "Outbox", "Contact"})
    ok = ok && MakeFolders(staging + "/" + sub);
  ok = ok && rename(staging.c_str(), GroupFolder(groupId).c_str()) == 0;
  if (!ok) {
    Fd dir = OpenFolder(groups);
    // The staging path made relative to the groups folder, so removal goes through the opened
    // descriptor.
    if (dir.Valid()) RemoveEntry(dir.Get(), staging.substr(groups.size() + 1));
    return SYNC_E_REGIST_FAILED;
  }
  return S_OK;
}

HRESULT CheckCredentials(const std::string& groupId, const std::string& password) {
  Account a;
  // An unknown group and a wrong password give the same E_FAIL.
  if (!LoadAccount(groupId, &a) || !VerifyPassword(password, a.passwordHash)) return E_FAIL;
  return S_OK;
}

HRESULT ChangeGroup(const std::string& curGroupId, const std::string& curPassword, const std::string& curMailAddr,
                    const std::string& newGroupId, const std::string& newPassword, const std::string& newMailAddr) {
  CloudLock lock;
  if (!lock.Held()) return SYNC_E_UPDATE_FAILED;
  Account cur;
  // The current password and the current mail address (compared without case) must all match
  // before anything changes.
  if (!LoadAccount(curGroupId, &cur) || !VerifyPassword(curPassword, cur.passwordHash) ||
      !SameTextNoCase(cur.mailAddr, curMailAddr))
    return SYNC_S_NO_SUCH_ACCOUNT;
  const std::string from = GroupFolder(curGroupId), to = GroupFolder(newGroupId);
  bool renamed = newGroupId != curGroupId;
  if (renamed) {
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return SYNC_E_GROUP_ID_IN_USE;
    // The folder is renamed first; if the account write below fails, it is renamed back.
    if (rename(from.c_str(), to.c_str()) != 0) return SYNC_E_UPDATE_FAILED;
  }
  // The creation time carries over; the ID, mail address and password come from the new values.
  Account next{newGroupId, newMailAddr, HashPassword(newPassword), cur.created};
  if (next.passwordHash.empty() || !WriteAccount(to, next)) {
    if (renamed) rename(to.c_str(), from.c_str());
    return SYNC_E_UPDATE_FAILED;
  }
  // Computers of the group follow it to its new ID.
  if (renamed) {
    Fd dir = OpenFolder(MachinesFolder());
    int skipped = 0;
    // Each matching binding is rewritten whole with only its GroupID; write failures here are
    // ignored and the call still returns S_OK.
    for (const std::string& f : dir.Valid() ? ListFiles(dir.Get(), &skipped) : std::vector<std::string>()) {
      Record r;
      if (ReadRecord(MachinesFolder() + "/" + f, &r) && Field(r, "GroupID") == curGroupId)
        WriteFileAt(dir.Get(), f, RecordText({{"GroupID", newGroupId}}));
    }
  }
  return S_OK;
}

HRESULT ResetPassword(const std::string& groupId) {
  CloudLock lock;
  if (!lock.Held()) return E_FAIL;
  Account a;
  if (!LoadAccount(groupId, &a)) return SYNC_S_NO_SUCH_ACCOUNT;
  // Ten characters from lower-case letters and digits; an empty result counts as failure.
  std::string temporary = RandomChars(10, "abcdefghijklmnopqrstuvwxyz0123456789");
  if (temporary.empty()) return E_FAIL;
  a.passwordHash = HashPassword(temporary);
  if (a.passwordHash.empty()) return E_FAIL;
  // The mail goes out first: a password nobody was told would lock the group out.
  if (!MakeFolders(MailFolder())) return E_FAIL;
  // The temporary password also goes into a header, where ListMails readers can pick it up; the
  // subject and body text are converted from code page 932 to UTF-8.
  Record headers = {{"Date", NowText()},
                    {"To", a.mailAddr},
                    {"Subject", win::Cp932ToUtf8("仮パスワードのお知らせ")},
                    {"GroupID", groupId},
                    {"TemporaryPassword", temporary}};
  std::string body = win::Cp932ToUtf8("グループID ") + groupId + win::Cp932ToUtf8(" の仮パスワードは ") + temporary +
                     win::Cp932ToUtf8(" です。\r\n「登録内容の変更」から新しいパスワードに変更してください。\r\n");
  if (!WriteFileAtomic(MailFolder() + "/" + MessageName(), MessageText(headers, body), 0600)) return E_FAIL;
  return WriteAccount(GroupFolder(groupId), a) ? S_OK : E_FAIL;
}

// Empty when there is no binding, or when the bound group no longer loads, e.g. after it was
// renamed away.
std::string MachineGroup(const std::string& machineId) {
  Record r;
  if (!ReadRecord(MachinesFolder() + "/" + machineId + ".tsv", &r)) return {};
  std::string group = Field(r, "GroupID");
  Account a;
  return LoadAccount(group, &a) ? group : std::string();
}

// Overwrites any earlier binding of the machine.
bool BindMachine(const std::string& machineId, const std::string& groupId) {
  CloudLock lock;
  return lock.Held() && MakeFolders(MachinesFolder()) &&
         WriteFileAtomic(MachinesFolder() + "/" + machineId + ".tsv", RecordText({{"GroupID", groupId}}));
}

bool UnbindMachine(const std::string& machineId) {
  CloudLock lock;
  Fd dir = OpenFolder(MachinesFolder());
  // With no machines folder nothing is bound, so ENOENT counts as success; errno is read right
  // after OpenFolder sets it.
  if (!dir.Valid()) return errno == ENOENT;
  return lock.Held() && RemoveEntry(dir.Get(), machineId + ".tsv");
}

// Only files named "<32 chars>.tsv" whose Id field equals that stem and passes IsValidDeviceId are
// listed. Sorting by Number is stable, so ties keep the name order; a Number that does not parse
// becomes 0.
std::vector<Device> ListDevices(const std::string& groupId) {
  std::vector<Device> list;
  if (!IsValidAccountChars(groupId)) return list;
  std::string folder = GroupFolder(groupId) + "/devices";
  Fd dir = OpenFolder(folder);
  if (!dir.Valid()) return list;
  int skipped = 0;
  for (const std::string& f : ListFiles(dir.Get(), &skipped)) {
    Record r;
    if (f.size() != 36 || f.compare(32, 4, ".tsv") != 0 || !ReadRecord(folder + "/" + f, &r)) continue;
    Device d{Field(r, "Id"), Field(r, "Name"), Field(r, "Registered"), std::atol(Field(r, "Number").c_str())};
    if (d.id == f.substr(0, 32) && IsValidDeviceId(d.id)) list.push_back(std::move(d));
  }
  std::stable_sort(list.begin(), list.end(), [](const Device& a, const Device& b) { return a.number < b.number; });
  return list;
}

HRESULT AddDevice(const std::string& groupId, const std::string& nameUtf8, Device* out) {
  if (nameUtf8.empty() || !IsRecordText(nameUtf8)) return E_INVALIDARG;
  CloudLock lock;
  Account a;
  if (!lock.Held() || !LoadAccount(groupId, &a)) return E_FAIL;
  std::string folder = GroupFolder(groupId) + "/devices";
  // The next number is one above the highest existing one: with 1 and 3 taken, the new device gets
  // 4; with none, it gets 1.
  long number = 1;
  for (const Device& old : ListDevices(groupId)) number = std::max(number, old.number + 1);
  Device d{RandomHex(16), nameUtf8, NowText(), number};
  if (d.id.empty() || !MakeFolders(folder)) return E_FAIL;
  Record r = {{"Id", d.id}, {"Name", d.name}, {"Registered", d.registered}, {"Number", std::to_string(number)}};
  if (!WriteFileAtomic(folder + "/" + d.id + ".tsv", RecordText(r))) return E_FAIL;
  if (out) *out = d;
  return S_OK;
}

HRESULT RemoveDevice(const std::string& groupId, const std::string& deviceId) {
  if (!IsValidDeviceId(deviceId) || !IsValidAccountChars(groupId)) return E_INVALIDARG;
  CloudLock lock;
  Fd dir = OpenFolder(GroupFolder(groupId) + "/devices");
  // A missing devices folder means no device to remove, so the call succeeds.
  if (!dir.Valid()) return errno == ENOENT ? S_OK : E_FAIL;
  // RemoveEntry also reports success for a file that never existed, so an unknown device ID
  // returns S_OK.
  return lock.Held() && RemoveEntry(dir.Get(), deviceId + ".tsv") ? S_OK : E_FAIL;
}

// First header of that key, or empty when there is none.
std::string Message::Header(const std::string& key) const {
  for (const auto& [k, v] : headers)
    if (k == key) return v;
  return {};
}

// Takes no CloudLock; MessageName gives each notification its own file name instead.
HRESULT AddNotification(const std::string& groupId, const std::string& textUtf8,
                        const std::vector<std::string>& deviceIds) {
  std::string folder = GroupFolder(groupId) + "/notifications";
  if (!IsValidAccountChars(groupId) || !MakeFolders(folder)) return E_FAIL;
  std::string devices;
  // Device IDs are joined with commas; an empty list gives an empty Devices header.
  for (const std::string& id : deviceIds) devices += (devices.empty() ? "" : ",") + id;
  Record headers = {{"Date", NowText()}, {"Devices", devices}};
  return WriteFileAtomic(folder + "/" + MessageName(), MessageText(headers, textUtf8)) ? S_OK : E_FAIL;
}

std::vector<Message> ListNotifications(const std::string& groupId) {
  if (!IsValidAccountChars(groupId)) return {};
  return ListMessages(GroupFolder(groupId) + "/notifications");
}

std::vector<Message> ListMails() { return ListMessages(MailFolder()); }

}  // namespace cloud
