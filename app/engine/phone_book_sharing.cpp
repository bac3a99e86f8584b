/*
 * Shares the fax server's phone book with the service as the contact list, or withdraws the list.
 * GetPhoneBookDigest finds the phone book through the fax server's settings and gets its digest.
 * ExportPhoneBook compares that digest with the one the app core stored. When sharing is on and
 * the two differ, it writes the text from ContactListText to the contact folder's contents file
 * and saves it through the synchronizer. The stored digest changes only after each step succeeds,
 * and each failure is logged once per run and cause.
 */
#include "app/engine/phone_book_sharing.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>


#include "app/engine/app_core.h"
#include "app/engine/app_flags.h"
#include "app/engine/cloud_files.h"
#include "app/engine/cycle_points.h"
#include "app/engine/event_once.h"
#include "app/engine/sync_request.h"
#include "faxapi/kdw_env.h"
#include "faxapi/kdw_ssio.h"
#include "faxserver/phone_book.h"
#include "foundation/record_files.h"
#include "foundation/settings.h"
#include "platform/win/file.h"
#include "syncapi/synchronizer.h"

namespace {

constexpr const char* kContactListItem = "ContactList";

// Each failure once per run and cause: a phone book that stays unreadable is
// tried every cycle, but said only once.
__attribute__((format(printf, 2, 3))) void LogOnce(const std::string& key, const char* format, ...) {
  // Returns before formatting when this cause was already logged in this run.
  if (!FirstTimeInRun("phonebook\n" + key)) return;
  // Formatted here in full; the log cuts it at a character boundary itself.
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 2047 bytes, and the buffer always ends in a terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Passed as a "%s" argument, so a '%' in a path is not read as a format.
  WriteEventLog(EVENTLOG_NOTICE, "%s", text);
}

// A null column becomes an empty field.
std::string Field(const char* text) { return text ? ControlBytesToBlanks(text) : std::string(); }

}  // namespace

PhoneBookDigest GetPhoneBookDigest(std::string* path, std::string* digest) {
  char file[261] = {};
  KdwEnvGetString("Path", "PhoneFile", "", file, sizeof file);
  // Forces a terminator in case the setting fills the whole buffer.
  file[sizeof file - 1] = '\0';
  // An empty setting or an absent file is None, which leads to a withdrawal.
  if (!file[0] || !FileExists(file)) return PhoneBookDigest::None;
  char sum[261] = {};
  // The outputs are set only on Found; on other results they are left as they were.
  if (!KdwSSIoGetFileDigest(file, sum) || !sum[0]) return PhoneBookDigest::Unknown;
  *path = file;
  *digest = sum;
  return PhoneBookDigest::Found;
}

bool ContactListText(const char* phoneBookPath, std::string* text, int* error) {
  text->clear();
  PhoneBookReader reader{};
  int err = 0;
  if (!LoadPhoneBook(&reader, phoneBookPath, &err, nullptr)) {
    if (error) *error = err;
    return false;
  }
  for (int i = 0; i < reader.nEntryCount; ++i) {
    PhoneBookEntry* e = nullptr;
    // An entry that cannot be read is skipped, so the list may have fewer lines than nEntryCount.
    if (DArrayRead(reader.pEntries, i, 1, &e) != 1 || !e) continue;
    *text += Field(e->pColumns[0]) + "\t" + Field(e->pColumns[1]) + "\t" + Field(e->pColumns[3]) + "\t" +
             Field(e->pColumns[5]) + "\t" + Field(e->szFirstNumber) + "\t" + Field(e->szSecondNumber) + "\r\n";
  }
  // The free's error is ignored; the text is already complete.
  FreePhoneBook(&reader, &err, nullptr);
  if (error) *error = 0;
  return true;
}

int ExportPhoneBook() {
  CAppCore* core = GetAppCore();
  // Returns 0 only here; every other path returns 1.
  if (!core || !core->AutoLogin()) return 0;
  const BOOL share = core->GetShareTEL(nullptr);
  const std::string stored = core->GetContactMD5(nullptr);
  std::string path, digest;
  const PhoneBookDigest found = GetPhoneBookDigest(&path, &digest);
  if (found == PhoneBookDigest::Unknown) {
    // Not the same as no phone book: withdrawing the list now would be wrong.
    LogOnce("digest", "電話帳のダイジェストを取得できません。");
    return 1;
  }
  const std::string contents = std::string(core->m_szContactListFolder) + "\\" + kContentsFileName;
  char name[261] = {};
  if (share && found == PhoneBookDigest::Found) {
    // Compared case-insensitively, so the same digest in another letter case counts as unchanged.
    if (strcasecmp(stored.c_str(), digest.c_str()) == 0) return 1;
    // The result is ignored: the folder may already exist, and a real failure shows up in the
    // write below.
    CreateDirectoryA(core->m_szContactListFolder, nullptr);
    std::string text;
    int error = 0;
    if (!ContactListText(path.c_str(), &text, &error)) {
      LogOnce("load:" + digest, "電話帳を読み込めません。FILE[ %s ]。ERROR[ %d ]", path.c_str(), error);
      return 1;
    }
    if (!WriteContentsFile(contents.c_str(), text)) {
      LogOnce("write:" + digest, "連絡先リストを書き込めません。FILE[ %s ]", contents.c_str());
      return 1;
    }
    CyclePoint("phonebook-written");
    // On a failed save the stored digest stays old, so the next cycle exports again.
    if (!SyncSaveFile(SYNC_FOLDER_CONTACT, kContactListItem)) return 1;
    CyclePoint("phonebook-saved");
    core->SetContactMD5(digest);
    GetFileNamePart(path.c_str(), name, sizeof name);
  } else {
    // With no contents file there is nothing to withdraw; clearing the stored digest makes sharing
    // export again later.
    if (!EntryAttributes(contents.c_str(), nullptr)) {
      if (!stored.empty()) core->SetContactMD5("");
      return 1;
    }
    // Through the synchronizer: a list deleted only here would come back with
    // the next sync and be withdrawn again and again.
    if (!SyncDeleteFile(SYNC_FOLDER_CONTACT, kContactListItem)) return 1;
    CyclePoint("phonebook-withdrawn");
    core->SetContactMD5("");
    // Without a phone book the name stays empty in the record.
    if (found == PhoneBookDigest::Found) GetFileNamePart(path.c_str(), name, sizeof name);
  }
  SyncContact();
  // Both a share and a withdrawal reach this point and are recorded under the same action.
  core->AddActionRecord(ACTION_PHONEBOOK_DELIVERED, name, g_pView.load());
  return 1;
}
