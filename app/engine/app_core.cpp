/*
 * Holds the application's state that is not a window: the folder paths, the account and other
 * settings in the ini file, the proxy file, the LastDate watermark and the action record list.
 * Methods that read m_szIniPath need BuildPaths first, and ReceptionJournalPath needs the work
 * folder from CreateFolders. Settings go straight to their files and are mirrored in members
 * guarded by m_settingsLock. The record deque and the next id are guarded by m_recordsLock, which
 * is not held while a view is called or the index file is written. The constructor publishes the
 * core through g_core for GetAppCore.
 */
#include "app/engine/app_core.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/app_flags.h"
#include "app/engine/app_helper.h"
#include "app/engine/app_messages.h"
#include "app/engine/cloud_files.h"
#include "app/engine/main_view.h"
#include "app/engine/reception_journal.h"
#include "faxapi/kdw_env.h"
#include "faxapi/kdw_ssio.h"
#include "foundation/darray.h"
#include "foundation/record_files.h"
#include "foundation/scramblers.h"
#include "foundation/settings.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/handle.h"
#include "platform/win/profile.h"
#include "platform/win/time.h"

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that core;
// atomic, so any thread may read it.
std::atomic<CAppCore*> g_core{nullptr};

constexpr const char* kCloud = "Cloud";
constexpr const char* kLastDate = "LastDate";
constexpr const char* kCrv = "CRV";
constexpr const char* kProxyFileName = "CRVProxySetting";
constexpr const char* kLastDateKeys[7] = {"Year", "Month", "Day", "Week", "Hour", "Minutes", "Seconds"};
// Owner read and write only, used for the ini file and the proxy file.
constexpr unsigned kSecretFileMode = 0600;

void ReportWriteFailure(const char* file, const char* key) {
  WriteEventLog(EVENTLOG_WARNING, "設定の書き込みに失敗しました。FILE[ %s ]。KEY[ %s ]", file, key);
}

// Looks up the path itself rather than its contents. It is true only when the path is found and
// carries the directory attribute, and the find handle is closed before returning.
bool IsExistingFolder(const char* path) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// parent "\" name into a 261-byte path, then the folder made unless it is
// there. A path that does not fit stays empty rather than naming another folder.
void MakeFolder(char (&out)[261], const char* parent, const char* name) {
  // With an empty parent the result is empty too, so in a chain such as Share, Inbox and Contact
  // one missing parent leaves every folder below it empty. CreateDirectoryA's result is not
  // checked.
  std::string path = std::string(parent) + "\\" + name;
  out[0] = '\0';
  if (!*parent || path.size() >= sizeof out) return;
  std::memcpy(out, path.c_str(), path.size() + 1);
  if (!IsExistingFolder(out)) CreateDirectoryA(out, nullptr);
}

CompactDate DateOf(const SYSTEMTIME& st) {
  CompactDate d{};
  d.year = st.wYear;
  d.month = static_cast<BYTE>(st.wMonth);
  d.day = static_cast<BYTE>(st.wDay);
  // Always 0 here, and Later ignores the field, so a date taken from the clock carries no weekday.
  d.dayOfWeek = 0;
  d.hour = static_cast<BYTE>(st.wHour);
  d.minute = static_cast<BYTE>(st.wMinute);
  d.second = static_cast<BYTE>(st.wSecond);
  return d;
}

// Later by year, month, day, hour, minute and second; the day of week takes no part.
bool Later(const CompactDate& a, const CompactDate& b) {
  // lexicographical_compare(y, x) is true when b sorts before a. When the dates differ only in the
  // minute, 5 against 4, the result is true; equal dates give false.
  const int x[6] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int y[6] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  return std::lexicographical_compare(y, y + 6, x, x + 6);
}

// Writes exactly width digits from right to left, zero-padded and unterminated; higher digits are
// dropped: 7 at width 2 gives "07", 123 gives "23".
void Digits(char* out, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "YYYY/MM/DD" and "HH:MM".
void StampRecord(ActionRecord* r, const SYSTEMTIME& st) {
  // szDate takes 11 bytes and szTime 6, each terminator included.
  Digits(r->szDate, st.wYear, 4);
  r->szDate[4] = '/';
  Digits(r->szDate + 5, st.wMonth, 2);
  r->szDate[7] = '/';
  Digits(r->szDate + 8, st.wDay, 2);
  r->szDate[10] = '\0';
  Digits(r->szTime, st.wHour, 2);
  r->szTime[2] = ':';
  Digits(r->szTime + 3, st.wMinute, 2);
  r->szTime[5] = '\0';
}

// The index line's stamp "YYYYMMDDhhmm" as "YYYY/MM/DD" and "HH:MM".
void StampFromIndex(ActionRecord* r, const char* s) {
  // Needs at least twelve characters, which the caller checks with strlen; the characters are
  // copied as they stand, without a digit check.
  const char date[11] = {s[0], s[1], s[2], s[3], '/', s[4], s[5], '/', s[6], s[7], '\0'};
  const char time[6] = {s[8], s[9], ':', s[10], s[11], '\0'};
  std::memcpy(r->szDate, date, sizeof date);
  std::memcpy(r->szTime, time, sizeof time);
}

struct PhaseForward {
  // Bridges the loader's plain function-and-pointer callback to IStartupProgress; user must be the
  // progress object given to LoadAtStartup.
  static void Report(int percent, void* user) { static_cast<IStartupProgress*>(user)->SetProgress(percent); }
};

}  // namespace

CAppCore* GetAppCore() { return g_core.load(); }

CAppCore::CAppCore() {
  RegisterAppMessages();
  g_core = this;
}

CAppCore::~CAppCore() {
  CAppCore* self = this;
  // The compare-exchange keeps the destruction of an older core from clearing the pointer of a
  // newer one.
  g_core.compare_exchange_strong(self, nullptr);
}

// --- Start-up -----------------------------------------------------------------------

int CAppCore::CreateFolders() {
  // Order matters: each MakeFolder takes as parent the folder built just before it. The result
  // folder is created directly, not through MakeFolder.
  char data[261] = {};
  KdwEnvGetDataFolder(data, sizeof data);
  MakeFolder(m_szWorkFolder, data, "CRV");
  KdwSSIoGetResultFolder(m_szResultFolder, sizeof m_szResultFolder);
  if (m_szResultFolder[0] && !IsExistingFolder(m_szResultFolder)) CreateDirectoryA(m_szResultFolder, nullptr);
  MakeFolder(m_szShareFolder, m_szWorkFolder, "Share");
  MakeFolder(m_szInboxFolder, m_szShareFolder, "Inbox");
  MakeFolder(m_szOutboxFolder, m_szShareFolder, "Outbox");
  MakeFolder(m_szContactFolder, m_szShareFolder, "Contact");
  MakeFolder(m_szContactListFolder, m_szContactFolder, "ContactList");
  return 1;
}

// Only the ini and temporary folders are created here; the index and spool paths are only
// computed.
void CAppCore::BuildPaths() {
  GetActionIndexPath(m_szActionIndexPath, sizeof m_szActionIndexPath);
  GetIniFolder(m_szIniFolder, sizeof m_szIniFolder);
  GetCrvIniPath(m_szIniPath, sizeof m_szIniPath);
  GetCrvTempFolder(m_szTempFolder, sizeof m_szTempFolder);
  GetJobSpoolFolder(m_szSpoolFolder, sizeof m_szSpoolFolder);
  if (m_szIniFolder[0]) CreateDirectoryA(m_szIniFolder, nullptr);
  if (m_szTempFolder[0]) CreateDirectoryA(m_szTempFolder, nullptr);
}

int CAppCore::LoadAtStartup(IStartupProgress* progress) {
  // Without a progress object the loader gets no function to call, and phase and report do
  // nothing.
  ProgressCallback callback{progress ? &PhaseForward::Report : nullptr, progress};
  auto phase = [progress](int offset, int scale) {
    if (progress) progress->SetPhase(offset, scale);
  };
  auto report = [progress](int percent) {
    if (progress) progress->SetProgress(percent);
  };

  RecordFileReader reader{};
  int error = 0;
  phase(0, 40);
  report(0);
  // When the index cannot be loaded the record steps are skipped, and settings are still loaded.
  if (LoadActionIndex(&reader, m_szActionIndexPath, &error, &callback)) {
    phase(40, 40);
    report(0);
    const int count = reader.nCount;
    std::deque<ActionRecord> loaded;
    int lastPercent = 0;
    // Built apart and added whole: the reports pump messages, and nothing may
    // find the list locked meanwhile.
    for (int i = 0; i < count; ++i) {
      // The bar moves only when the percentage does: the same positions as a
      // report per line, without a repaint per line.
      int percent = static_cast<int>(static_cast<long long>(i) * 100 / count);
      // The long long product keeps i * 100 from overflowing. With 250 lines, i = 0 to 2 give 0
      // and i = 3 gives 1, so the first report comes at i = 3.
      if (percent != lastPercent) {
        lastPercent = percent;
        report(percent);
      }
      auto* entry = static_cast<const ActionIndexEntry*>(DArrayGetAt(reader.pEntries, i));
      // A missing entry is skipped; ids are given afterwards, so they leave no gap for it.
      if (!entry) continue;
      ActionRecord& r = loaded.emplace_back();
      r.nType = entry->nType;
      if (entry->pStamp && std::strlen(entry->pStamp) >= 12) StampFromIndex(&r, entry->pStamp);
      r.nAction = entry->nAction;
      if (entry->pText) r.strText = entry->pText;
    }
    {
      std::lock_guard<std::mutex> g(m_recordsLock);
      // Ids continue from m_nNextActionId under the lock. Records already held keep theirs, and
      // the loaded ones follow them.
      for (ActionRecord& r : loaded) r.nId = m_nNextActionId++;
      // At start-up the list is empty: the loaded records become it whole.
      if (m_actionRecords.empty()) {
        m_actionRecords.swap(loaded);
      } else {
        for (ActionRecord& r : loaded) m_actionRecords.push_back(std::move(r));
      }
    }
    // The index is freed only after every text has been copied into the records.
    FreeActionIndex(&reader, &error, &callback);
  }
  phase(80, 20);
  LoadSettings();
  report(100);
  return 1;
}

std::string CAppCore::ReceptionJournalPath() const {
  // An empty work folder, from a path that did not fit or an empty data folder, gives an empty
  // path, and the journal is then neither read nor written.
  return m_szWorkFolder[0] ? std::string(m_szWorkFolder) + "\\" + kReceptionJournalName : std::string();
}

void CAppCore::EmptyScratchFolder() {
  if (m_szTempFolder[0]) EmptyFolder(m_szTempFolder);
  // Replacements look only at their folder's first one in a run, and the
  // journal is appended to: a crash's leftovers go now.
  for (const char* folder : {m_szWorkFolder, m_szIniFolder})
    if (folder[0]) win::RemoveStaleTemporaries(folder);
}

void CAppCore::LoadLastDate() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  const CompactDate now = DateOf(st);
  std::optional<CompactDate> stored;
  // A year of 0 counts as nothing stored, which is the state SaveAccount leaves when automatic
  // login is turned off.
  if (IniGetInt(kLastDate, "Year", 0, m_szIniPath) != 0) {
    int v[7];
    for (int i = 0; i < 7; ++i) v[i] = IniGetInt(kLastDate, kLastDateKeys[i], 0, m_szIniPath);
    // Values are taken in key order, Year to Seconds, the same order SetLastDate writes.
    stored = CompactDate{static_cast<WORD>(v[0]), static_cast<BYTE>(v[1]), static_cast<BYTE>(v[2]),
                         static_cast<BYTE>(v[3]), static_cast<BYTE>(v[4]), static_cast<BYTE>(v[5]),
                         static_cast<BYTE>(v[6])};
  }
  const std::string journalPath = ReceptionJournalPath();
  ReceptionJournal journal(journalPath);
  // The journal counts only when it has a path and loads; otherwise its watermark is ignored and
  // it is not written.
  const bool journalRead = !journalPath.empty() && journal.Load();
  // One rule for both stored forms: a watermark in the future is now.
  auto checked = [&now](std::optional<CompactDate> d) {
    if (d && Later(*d, now)) d = now;
    return d;
  };
  const std::optional<CompactDate> last = checked(stored);
  const std::optional<CompactDate> kept = checked(journalRead ? journal.Watermark() : std::nullopt);
  // LastDate as stored (also one set back by hand: the journal keeps what was
  // delivered from going out twice); else the journal's, when LastDate could
  // not be stored; else now.
  const CompactDate start = last ? *last : kept ? *kept : now;
  // Stored at once, so that a fax received after this start is delivered by a
  // later one, however this run ends.
  if (journalRead && !journal.SetWatermark(start))
    WriteEventLog(EVENTLOG_WARNING, "受信FAXの配信記録を書けません。FILE[ %s ]", journalPath.c_str());
  // The ini file is rewritten only when nothing was stored or the stored date was replaced;
  // SetLastDate also keeps the date in memory. A matching stored date is only kept in memory.
  if (!stored || !(*stored == start)) {
    SetLastDate(start);
    return;
  }
  std::lock_guard<std::mutex> g(m_settingsLock);
  m_lastDate = start;
}

// --- Writes -------------------------------------------------------------------------

bool CAppCore::WriteIni(const char* section, const char* key, const std::string& value) {
  // The file holds the account's password: owner-only, also when it is created here.
  win::SetPrivateProfileFileMode(m_szIniPath, kSecretFileMode);
  // The mode is set before every write, so the file is owner-only even when this write creates it.
  if (IniWriteString(section, key, value, m_szIniPath)) return true;
  ReportWriteFailure(m_szIniPath, key);
  return false;
}

bool CAppCore::WriteIniInt(const char* section, const char* key, int value) {
  return WriteIni(section, key, std::to_string(value));
}

// --- Account --------------------------------------------------------------------------

void CAppCore::ReadAccountLocked(std::string* mail, std::string* group, std::string* pw, BOOL* autoLogin) {
  // The caller holds m_settingsLock. The members are refreshed from the file before the outputs
  // are filled, so outputs and members agree.
  m_strMailAddr = IniGetString(kCloud, "MailAddr", "", m_szIniPath);
  m_strGroupID = IniGetString(kCloud, "GroupID", "", m_szIniPath);
  m_strPassword.clear();
  char hex[1024] = {};
  GetPrivateProfileStringA(kCloud, "Password", "", hex, sizeof hex, m_szIniPath);
  if (hex[0]) {
    // Sized to the hex text plus a terminator; an empty stored value leaves the password empty.
    std::vector<char> plain(std::strlen(hex) + 1);
    UnscrambleFromHex(hex, plain.data(), static_cast<int>(plain.size()));
    m_strPassword = plain.data();
  }
  m_bAutoLogin = IniGetInt(kCloud, "AutoLogin", 0, m_szIniPath);
  if (mail) *mail = m_strMailAddr;
  if (group) *group = m_strGroupID;
  if (pw) *pw = m_strPassword;
  if (autoLogin) *autoLogin = m_bAutoLogin;
}

BOOL CAppCore::LoadAccount(std::string* mailAddr, std::string* groupId, std::string* password, BOOL* autoLogin) {
  std::lock_guard<std::mutex> g(m_settingsLock);
  ReadAccountLocked(mailAddr, groupId, password, autoLogin);
  // Returns the value just read from the file.
  return m_bAutoLogin;
}

bool CAppCore::SaveAccount(const std::string& mailAddr, const std::string& groupId, const std::string& password,
                           BOOL autoLogin) {
  {
    // The members change first and the files follow outside the lock, so a failed write still
    // leaves the new values in memory.
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_strMailAddr = mailAddr;
    m_strGroupID = groupId;
    m_strPassword = password;
    m_bAutoLogin = autoLogin;
  }
  char hex[1024] = {};
  // An empty password leaves the buffer zeroed, so an empty value is stored.
  if (!password.empty()) ScrambleToHex(password.c_str(), hex, sizeof hex);
  bool ok = WriteIni(kCloud, "MailAddr", mailAddr);
  // The write comes before && ok so that every key is still attempted after an earlier failure.
  ok = WriteIni(kCloud, "GroupID", groupId) && ok;
  ok = WriteIni(kCloud, "Password", hex) && ok;
  ok = WriteIniInt(kCloud, "AutoLogin", autoLogin ? 1 : 0) && ok;
  if (!autoLogin) {
    // The watermark is forgotten in both its stored forms: the next start begins at its own time.
    for (const char* key : kLastDateKeys) ok = WriteIniInt(kLastDate, key, 0) && ok;
    const std::string journalPath = ReceptionJournalPath();
    ReceptionJournal journal(journalPath);
    // A journal that cannot be loaded counts as a failed write as well.
    if (!journalPath.empty() && (!journal.Load() || !journal.ClearWatermark())) {
      WriteEventLog(EVENTLOG_WARNING, "受信FAXの配信記録を書けません。FILE[ %s ]", journalPath.c_str());
      ok = false;
    }
  }
  return ok;
}

bool CAppCore::SaveAccountKeepAutoLogin(const std::string& mailAddr, const std::string& groupId,
                                        const std::string& password) {
  // AutoLogin and the getters in the next method each take the lock on their own before
  // SaveAccount takes it again.
  return SaveAccount(mailAddr, groupId, password, AutoLogin());
}

bool CAppCore::SaveAccountSetAutoLogin(BOOL autoLogin) {
  return SaveAccount(MailAddr(), GroupID(), Password(), autoLogin);
}

BOOL CAppCore::LoadSettings() {
  // Read from the fax server's settings before the lock is taken.
  BOOL first = KdwEnvGetInt(kCrv, "FirstLogin", 0) != 0 ? TRUE : FALSE;
  std::lock_guard<std::mutex> g(m_settingsLock);
  m_bAutoLoginReady = FALSE;
  m_bFirstLogin = first;
  ReadAccountLocked(nullptr, nullptr, nullptr, nullptr);
  // The mail address takes no part in readiness.
  m_bAutoLoginReady = !m_strGroupID.empty() && !m_strPassword.empty() && m_bAutoLogin;
  return m_bAutoLoginReady;
}

std::string CAppCore::MailAddr() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_strMailAddr;
}
std::string CAppCore::GroupID() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_strGroupID;
}
std::string CAppCore::Password() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_strPassword;
}
BOOL CAppCore::AutoLogin() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_bAutoLogin;
}
BOOL CAppCore::AutoLoginReady() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_bAutoLoginReady;
}
BOOL CAppCore::FirstLogin() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_bFirstLogin;
}

// --- FirstLogin and [CRV] ---------------------------------------------------------------

BOOL CAppCore::GetFirstLogin(BOOL* firstLogin) {
  BOOL v = KdwEnvGetInt(kCrv, "FirstLogin", 0) != 0 ? TRUE : FALSE;
  {
    std::lock_guard<std::mutex> g(m_settingsLock);
    // The member follows the fax server's value on every call.
    m_bFirstLogin = v;
  }
  if (firstLogin) *firstLogin = v;
  return v;
}

bool CAppCore::SetFirstLogin(BOOL firstLogin) {
  {
    std::lock_guard<std::mutex> g(m_settingsLock);
    // The member changes even when the write below fails.
    m_bFirstLogin = firstLogin ? TRUE : FALSE;
  }
  if (KdwEnvWriteString(kCrv, "FirstLogin", firstLogin ? "1" : "0")) return true;
  ReportWriteFailure("KDWENV", "FirstLogin");
  return false;
}

int CAppCore::GetInterval(int* minutes) {
  // 3 when the key is missing, returned as stored with no range check.
  int v = IniGetInt(kCrv, "GetInterval", 3, m_szIniPath);
  if (minutes) *minutes = v;
  return v;
}

bool CAppCore::SetInterval(int minutes) { return WriteIniInt(kCrv, "GetInterval", minutes); }

BOOL CAppCore::GetShareTEL(BOOL* share) {
  BOOL v = IniGetInt(kCrv, "ShareTEL", 1, m_szIniPath) != 0 ? TRUE : FALSE;
  if (share) *share = v;
  return v;
}

bool CAppCore::SetShareTEL(BOOL share) { return WriteIniInt(kCrv, "ShareTEL", share ? 1 : 0); }

std::string CAppCore::GetContactMD5(std::string* digest) {
  std::string v = IniGetString(kCrv, "ContactMD5", "", m_szIniPath);
  if (digest) *digest = v;
  return v;
}

bool CAppCore::SetContactMD5(const std::string& digest) { return WriteIni(kCrv, "ContactMD5", digest); }

// --- LastDate -------------------------------------------------------------------------------

CompactDate CAppCore::LastDate() const {
  std::lock_guard<std::mutex> g(m_settingsLock);
  return m_lastDate;
}

bool CAppCore::SetLastDate(const CompactDate& date) {
  // The weekday is written as the date carries it; DateOf makes it 0.
  const int v[7] = {date.year, date.month, date.day, date.dayOfWeek, date.hour, date.minute, date.second};
  // The seven keys in one replacement of the file: never a date half old, half new.
  std::vector<std::pair<std::string, std::string>> values;
  for (int i = 0; i < 7; ++i) values.emplace_back(kLastDateKeys[i], std::to_string(v[i]));
  win::SetPrivateProfileFileMode(m_szIniPath, kSecretFileMode);
  // An older LastDate found again after a power loss is safe (the journal
  // keeps what was delivered from going out twice): its folder is not flushed.
  const bool ok = win::WritePrivateProfileValues(kLastDate, values, m_szIniPath, win::Replace::kEventual);
  // The date is kept in memory even when the write fails.
  if (!ok) ReportWriteFailure(m_szIniPath, kLastDate);
  std::lock_guard<std::mutex> g(m_settingsLock);
  m_lastDate = date;
  return ok;
}

// --- Proxy file -------------------------------------------------------------------------------

std::optional<std::string> ProxySettingLine(const ProxySetting& s) {
  // The line has no escaping: a comma would shift every later value when it is
  // read back, and so would a text that ends in the first byte of a two-byte
  // character (the reader's split takes the comma after it into that character).
  for (const std::string* t : {&s.strServer, &s.strPort, &s.strUser, &s.strPassword}) {
    if (t->find(',') != std::string::npos) return std::nullopt;
    size_t i = 0;
    while (i < t->size()) i += win::IsLeadByte((*t)[i]) ? 2 : 1;
    // The walk steps two bytes over a lead byte. For bytes a, b, lead, i goes 0, 1, 2 and then 4,
    // which is above 3, so a text ending in a lead byte is refused.
    if (i > t->size()) return std::nullopt;
  }
  // bUseProxy and nTargetPort are written as decimal integers.
  return std::to_string(s.bUseProxy) + "," + s.strServer + "," + s.strPort + "," + s.strUser + "," + s.strPassword +
         "," + std::to_string(s.nTargetPort);
}

void ReadProxySettingLine(const char* line, ProxySetting* s) {
  if (!line || !s) return;
  std::vector<std::string> pieces = CAppHelper().SplitString(line, ",");
  // Pieces past the sixth are ignored, and fields without a piece keep their values; atoi turns a
  // non-number into 0.
  for (size_t i = 0; i < pieces.size() && i < 6; ++i) {
    const std::string& p = pieces[i];
    switch (i) {
      case 0: s->bUseProxy = std::atoi(p.c_str()); break;
      case 1: s->strServer = p; break;
      case 2: s->strPort = p; break;
      case 3: s->strUser = p; break;
      case 4: s->strPassword = p; break;
      case 5: s->nTargetPort = std::atoi(p.c_str()); break;
    }
  }
}

bool CAppCore::SaveProxySetting(const ProxySetting& s) {
  std::optional<std::string> text = ProxySettingLine(s);
  if (!text) return false;
  const std::string& line = *text;
  std::string path = std::string(m_szIniFolder) + "\\" + kProxyFileName;
  // The folder is created when missing, because the write below does not create it.
  if (!PathFileExistsA(m_szIniFolder)) CreateDirectoryA(m_szIniFolder, nullptr);
  char scrambled[520] = {};
  int length = 0;
  hkRegEx scrambler;
  // A non-zero result, for example a line that does not fit the 520 bytes, stops the save before
  // any file is touched.
  if (scrambler.ScrambleString(scrambled, sizeof scrambled, line.c_str(), 0, 0, &length) != 0) {
    ReportWriteFailure(path.c_str(), kProxyFileName);
    return false;
  }
  // The file is written whole with owner-only mode, and only the scrambled length is written.
  if (!win::WriteFileAtomically(path.c_str(), scrambled, static_cast<size_t>(length), kSecretFileMode)) {
    ReportWriteFailure(path.c_str(), kProxyFileName);
    return false;
  }
  return true;
}

void CAppCore::LoadProxySetting(ProxySetting* s) {
  if (!s) return;
  std::string path = std::string(m_szIniFolder) + "\\" + kProxyFileName;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  char line[1024] = {};
  DWORD read = 0;
  // At most 1023 bytes are read; anything beyond them is ignored.
  BOOL ok = ReadFile(h, line, sizeof line - 1, &read, nullptr);
  CloseHandle(h);
  if (!ok) return;
  // One line, as a line reader takes it.
  std::string text(line, read);
  // Only the first line counts, and trailing carriage returns are dropped.
  if (size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == '\r') text.pop_back();
  char plain[520] = {};
  int length = 0;
  hkRegEx scrambler;
  // A line that does not unscramble leaves the record as passed.
  if (scrambler.UnscrambleString(plain, sizeof plain, text.c_str(), 0, 0, &length) != 0) return;
  ReadProxySettingLine(plain, s);
}

// --- Action records --------------------------------------------------------------------------

size_t CAppCore::ActionRecordCount() const {
  std::lock_guard<std::mutex> g(m_recordsLock);
  return m_actionRecords.size();
}

std::vector<ActionRecord> CAppCore::ActionRecords() const {
  std::lock_guard<std::mutex> g(m_recordsLock);
  // Copied under the lock, so the caller works on a snapshot.
  return {m_actionRecords.begin(), m_actionRecords.end()};
}

void CAppCore::ForEachActionRecord(const std::function<void(const ActionRecord&)>& fn) const {
  std::lock_guard<std::mutex> g(m_recordsLock);
  // fn runs under the lock, so it must not add or delete records.
  for (const ActionRecord& r : m_actionRecords) fn(r);
}

void CAppCore::AddActionRecord(ActionKind action, const std::string& text, IMainView* view) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  ActionRecord record;
  record.nType = 0;
  StampRecord(&record, st);
  record.nAction = action;
  record.strText = text;
  bool dropped = false;
  int droppedId = 0;
  {
    std::lock_guard<std::mutex> g(m_recordsLock);
    record.nId = m_nNextActionId++;
    // The oldest record is dropped before the new one is added, so the list never passes
    // kMaxActionRecords.
    if (m_actionRecords.size() >= static_cast<size_t>(kMaxActionRecords)) {
      droppedId = m_actionRecords.front().nId;
      m_actionRecords.pop_front();
      dropped = true;
    }
  }
  // The view is called without the lock: it waits for the user-interface thread,
  // which may be reading the list meanwhile.
  if (view) {
    if (dropped) view->RemoveActionRow(droppedId);
    view->AddActionRow(record);
  }
  // The result of the append is not checked, and the record is added to the list either way.
  AppendActionRecord(record.nType, &st, action, text.c_str());
  {
    std::lock_guard<std::mutex> g(m_recordsLock);
    // Added only after the view and index steps, so the new record is missing from the list while
    // the view is called.
    m_actionRecords.push_back(record);
  }
  // The count update is posted only when the main window is known.
  if (HWND main = g_hMainWnd.load()) PostMessageA(main, WM_CRVINS_ofKD16, CRVINS_UPDATE_COUNT, 0);
}

bool CAppCore::HasActionRecord(ActionKind action, const std::string& text) const {
  std::lock_guard<std::mutex> g(m_recordsLock);
  return std::any_of(m_actionRecords.begin(), m_actionRecords.end(),
                     [&](const ActionRecord& r) { return r.nAction == action && r.strText == text; });
}

bool CAppCore::DeleteActionRecords(const std::vector<int>& ids) {
  std::vector<ActionRecord> remaining;
  {
    std::lock_guard<std::mutex> g(m_recordsLock);
    std::vector<int> sorted(ids);
    // Sorted for binary_search. Ids that are not held are ignored, and duplicates do no harm.
    std::sort(sorted.begin(), sorted.end());
    std::erase_if(m_actionRecords,
                  [&](const ActionRecord& r) { return std::binary_search(sorted.begin(), sorted.end(), r.nId); });
    // When every record is gone, ids start again at 0.
    if (m_actionRecords.empty()) m_nNextActionId = 0;
    remaining.assign(m_actionRecords.begin(), m_actionRecords.end());
  }
  std::vector<const ActionRecord*> pointers;
  pointers.reserve(remaining.size());
  // The pointers point into remaining, which outlives the rewrite call.
  for (const ActionRecord& r : remaining) pointers.push_back(&r);
  return RewriteActionIndex(pointers) == 1;
}

void CAppCore::FreeActionRecords() {
  std::lock_guard<std::mutex> g(m_recordsLock);
  // Frees the records in memory only; the index file is left as it is.
  m_actionRecords.clear();
}
