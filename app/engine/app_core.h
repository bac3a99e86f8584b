// The application core: what the application object holds that is not a window
// -- its paths and work folders, the settings of CRV.INI, FirstLogin and the
// proxy file, the LastDate watermark, the action records and the scheduler's
// flags. The program's CKdwCRVApp derives from it (the window side adds start-up
// gates, the progress dialog and the framework); headless tests construct it
// alone. GUI-free.
//
// Threads: the paths are built once at start-up, before any worker, and only
// read afterwards. Everything else may be called from any thread: the settings
// go to their files at once (writes serialised by the settings layer), the
// in-memory copies and the record list are guarded here. No lock is held while
// a view (IMainView) is called.
//
// Failures: a write that fails is reported as an event (KDWCRV.LOG, level 2)
// and by the result; nothing else is reported to the caller.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "faxapi/fax_job_record.h"
#include "foundation/action_record.h"
#include "platform/win/types.h"

class IMainView;

// The six proxy values; stored as one scrambled line in CRVProxySetting.
struct ProxySetting {
  BOOL bUseProxy = FALSE;
  std::string strServer;
  std::string strPort;  // decimal text
  std::string strUser;
  std::string strPassword;  // plain in memory only
  int nTargetPort = 443;    // the service port the proxy is for: 80 or 443
};

// The proxy file's line before it is scrambled: the six values by position,
// comma-separated, without escaping. Nullopt when a text cannot be carried
// (a comma in it, or its end inside a two-byte character).
std::optional<std::string> ProxySettingLine(const ProxySetting& setting);
// Fills the record by position from such a line; values the line lacks stay as passed.
void ReadProxySettingLine(const char* line, ProxySetting* setting);

// The start-up load's progress display: each phase covers the slice
// [offset, offset + scale] of a bar 0..100; percentages 0..100 move within it.
class IStartupProgress {
 public:
  virtual void SetPhase(int offset, int scale) = 0;
  virtual void SetProgress(int percent) = 0;

 protected:
  ~IStartupProgress() = default;
};

constexpr int kMaxActionRecords = 10000;

class CAppCore {
 public:
  // Registers the program's window messages; the core is GetAppCore() from now
  // on (one at a time).
  CAppCore();
  virtual ~CAppCore();
  CAppCore(const CAppCore&) = delete;
  CAppCore& operator=(const CAppCore&) = delete;

  // --- Start-up (user-interface thread, before any worker) -------------------
  // The work folder tree under the data folder and the send-result folder:
  // built and created where missing; failures are silent. Returns 1.
  int CreateFolders();
  // The action index, INIFILE, CRV.INI, CRVTMP and spool paths; creates the
  // INIFILE and CRVTMP folders.
  void BuildPaths();
  // The action records from KDWCRV.IDX (ids 0, 1, 2 ... in file order), then
  // LoadSettings, in three phases on progress (0/40, 40/40, 80/20; may be null).
  // A missing or unreadable index gives no records. Returns 1.
  int LoadAtStartup(IStartupProgress* progress);
  // The LastDate watermark at the start, one rule for its two stored forms
  // (LastDate in CRV.INI, W in the reception journal): one later than now counts
  // as now; then LastDate when it is stored (also one set back by hand: the
  // journal keeps what was delivered from going out again), else the journal's
  // (LastDate could not be stored), else now. The result is stored at once in
  // both wherever it differs, so that a fax received after this start is
  // delivered by a later one however this run ends.
  void LoadLastDate();
  // Empties the scratch folder CRVTMP of what a run cut short left (staging
  // folders of Inbox items), and removes the temporary files of replacements
  // cut short from the folders of the manager's own files (the work folder
  // and INIFILE). Start-up only: a cycle may be using them.
  void EmptyScratchFolder();
  // The reception journal's file in the work folder; empty without one.
  std::string ReceptionJournalPath() const;

  // Paths (CP932, no final separator); empty when the fax server's folder is not known.
  char m_szActionIndexPath[261] = {};
  char m_szIniFolder[261] = {};
  char m_szIniPath[261] = {};
  char m_szTempFolder[261] = {};
  char m_szSpoolFolder[261] = {};
  char m_szWorkFolder[261] = {};
  char m_szResultFolder[261] = {};
  char m_szShareFolder[261] = {};
  char m_szInboxFolder[261] = {};
  char m_szOutboxFolder[261] = {};
  char m_szContactFolder[261] = {};
  char m_szContactListFolder[261] = {};

  // --- The cloud account (CRV.INI [Cloud]) ------------------------------------
  // Reads the account into the members and the outputs (any may be null);
  // returns automatic login.
  BOOL LoadAccount(std::string* mailAddr, std::string* groupId, std::string* password, BOOL* autoLogin);
  // Writes the account (the password scrambled) and keeps it in the members;
  // with automatic login off, the seven LastDate keys become 0 and the
  // reception journal forgets its watermark. False when a write failed.
  bool SaveAccount(const std::string& mailAddr, const std::string& groupId, const std::string& password,
                   BOOL autoLogin);
  bool SaveAccountKeepAutoLogin(const std::string& mailAddr, const std::string& groupId,
                                const std::string& password);
  bool SaveAccountSetAutoLogin(BOOL autoLogin);
  // FirstLogin and the account into the members; returns (and keeps) whether
  // automatic login is ready: group ID and password set and AutoLogin on.
  BOOL LoadSettings();

  // Copies of the in-memory values.
  std::string MailAddr() const;
  std::string GroupID() const;
  std::string Password() const;
  BOOL AutoLogin() const;
  BOOL AutoLoginReady() const;
  BOOL FirstLogin() const;

  // --- FirstLogin (the fax server's settings, [CRV]) ---------------------------
  BOOL GetFirstLogin(BOOL* firstLogin);
  bool SetFirstLogin(BOOL firstLogin);

  // --- [CRV] of CRV.INI: read from the file each time ----------------------------
  int GetInterval(int* minutes);  // default 3, as stored (no range check)
  bool SetInterval(int minutes);
  BOOL GetShareTEL(BOOL* share);  // default 1
  bool SetShareTEL(BOOL share);
  std::string GetContactMD5(std::string* digest);  // default ""
  bool SetContactMD5(const std::string& digest);

  // --- LastDate ------------------------------------------------------------------
  CompactDate LastDate() const;
  // Writes the seven keys in one replacement of CRV.INI, then keeps the date
  // (also when the write failed, which is then an event). The new file is
  // flushed but not its folder: a power loss may bring back the older date,
  // which only makes the next pass look back further.
  bool SetLastDate(const CompactDate& date);

  // --- The proxy file CRVProxySetting (mode 0600) --------------------------------
  // False, with nothing written, when the line cannot carry a text
  // (ProxySettingLine) or the scrambled line does not fit its 520 bytes; false
  // too when the file cannot be written.
  bool SaveProxySetting(const ProxySetting& setting);
  // Fills the record by position from the file; without a file (or an
  // unreadable one) the record stays as passed.
  void LoadProxySetting(ProxySetting* setting);

  // --- Action records (at most 10000, oldest first) -------------------------------
  size_t ActionRecordCount() const;
  std::vector<ActionRecord> ActionRecords() const;
  // Each record, oldest first, under the list's lock: fn must not wait for
  // another thread (the view copies the records with it, without a copy of the list).
  void ForEachActionRecord(const std::function<void(const ActionRecord&)>& fn) const;
  // The one way of adding a record (send requests, send results, received
  // faxes, the phone book): a new id, the local time, the oldest record dropped
  // (from the list and the view) when 10000 are held, the row added to the view
  // (may be null), the line appended to KDWCRV.IDX (a failed append keeps the
  // record in the list and the view), the record appended, CRVINS_UPDATE_COUNT
  // posted to g_hMainWnd. Any thread (the sync worker).
  void AddActionRecord(ActionKind action, const std::string& text, IMainView* view);
  // Whether a record of this action with this text is held.
  bool HasActionRecord(ActionKind action, const std::string& text) const;
  // The delete command: removes the records with these ids, restarts the ids
  // at 0 when none is left, rewrites KDWCRV.IDX from the list. False when the
  // rewrite failed (the old index then stays whole).
  bool DeleteActionRecords(const std::vector<int>& ids);
  // Exit: frees every record.
  void FreeActionRecords();

  // --- Scheduler flags -------------------------------------------------------------
  std::atomic<BOOL> m_bTickEnabled{FALSE};  // the tick does its work
  std::atomic<int> m_nStartDelay{0};        // ticks before the first cycle
  std::atomic<BOOL> m_bRunning{FALSE};      // the server function is on

 private:
  bool WriteIni(const char* section, const char* key, const std::string& value);
  bool WriteIniInt(const char* section, const char* key, int value);
  void ReadAccountLocked(std::string* mail, std::string* group, std::string* pw, BOOL* autoLogin);

  mutable std::mutex m_settingsLock;  // the members below
  std::string m_strMailAddr, m_strGroupID, m_strPassword;
  BOOL m_bAutoLogin = FALSE;
  BOOL m_bAutoLoginReady = FALSE;
  BOOL m_bFirstLogin = FALSE;
  CompactDate m_lastDate{};

  mutable std::mutex m_recordsLock;  // the list and the next id
  std::deque<ActionRecord> m_actionRecords;
  int m_nNextActionId = 0;
};

// The live application core, or null when there is none.
CAppCore* GetAppCore();
