// The synchronizer component: an in-process component, created by its class
// identifier, that logs in to the cloud service, manages the account group and
// its client devices, keeps the three local sync folders in step with the
// service and sends push notifications. The program implements the callback
// interface through which the component reports.
//
// Contract the program relies on:
// - Every method returns an HRESULT and is called on the user-interface thread.
// - Asynchronous methods: S_OK means started; the outcome then arrives exactly
//   once through the advised sink (OnResult, or OnResultList / OnResultValue
//   where said), on the component's own thread, after the method has returned.
//   Any other return means not started, and nothing follows. A failed outcome
//   always comes through OnResult. OnEvent calls may
//   come between the start and the outcome. One operation runs at a time; a
//   second asynchronous call meanwhile returns E_UNEXPECTED.
// - Cancel aborts the running operation, which then completes with E_ABORT.
// - Unadvise returns only after callbacks already under way have returned;
//   none follows it.
// - Text arguments are BSTRs; the component copies what it keeps, so the caller
//   may free its strings (and arrays) as soon as a call returns.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"

// The synchronizer's folder ids.
enum SyncFolderId : LONG {
  SYNC_FOLDER_INBOX = 1,
  SYNC_FOLDER_OUTBOX = 2,
  SYNC_FOLDER_CONTACT = 3,
};

// Results of the service beyond the common codes (S_OK, S_FALSE, E_INVALIDARG,
// E_UNEXPECTED, E_FAIL, E_ABORT).
constexpr HRESULT SYNC_S_NO_SUCH_ACCOUNT = 0x0A001104;  // success code: no such group / wrong current account
constexpr HRESULT SYNC_E_UPDATE_FAILED = static_cast<HRESULT>(0xA0011001u);
constexpr HRESULT SYNC_E_REGIST_FAILED = static_cast<HRESULT>(0xA0011002u);
constexpr HRESULT SYNC_E_GROUP_ID_IN_USE = static_cast<HRESULT>(0xA0011005u);
constexpr HRESULT SYNC_E_ALREADY_IN_GROUP = static_cast<HRESULT>(0xA0011010u);
constexpr HRESULT SYNC_E_FILE_TOO_LARGE = static_cast<HRESULT>(0xA0011011u);
constexpr HRESULT SYNC_E_TOO_MANY_PLANS = static_cast<HRESULT>(0xA0011012u);
constexpr HRESULT SYNC_E_COMM_FAILED = static_cast<HRESULT>(0xA0011013u);
constexpr HRESULT SYNC_E_PROXY_REQUIRED = static_cast<HRESULT>(0xA0011014u);
constexpr HRESULT SYNC_E_PROXY_AUTH_REQUIRED = static_cast<HRESULT>(0xA0011015u);

// {C375CD06-E857-4871-9304-8586AC620814}
inline constexpr CLSID CLSID_DPSynchronizer = {
    0xC375CD06, 0xE857, 0x4871, {0x93, 0x04, 0x85, 0x86, 0xAC, 0x62, 0x08, 0x14}};
// {2E9823D7-7EF3-44AA-A738-1E0F0BA1B297}
inline constexpr IID IID_IDPSynchronizer = {
    0x2E9823D7, 0x7EF3, 0x44AA, {0xA7, 0x38, 0x1E, 0x0F, 0x0B, 0xA1, 0xB2, 0x97}};
// {BBAAB293-3089-4DCC-90DB-BE22EEC2EA27}
inline constexpr IID IID_IDPDeviceList = {
    0xBBAAB293, 0x3089, 0x4DCC, {0x90, 0xDB, 0xBE, 0x22, 0xEE, 0xC2, 0xEA, 0x27}};
// {95484F2A-14E3-4D0E-8BBB-FFB25CFC0E79}
inline constexpr IID IID_IDPSynchronizerNotify2 = {
    0x95484F2A, 0x14E3, 0x4D0E, {0x8B, 0xBB, 0xFF, 0xB2, 0x5C, 0xFC, 0x0E, 0x79}};

// The callback interface the program implements. The component calls it on its
// own thread; a callback should only store what it needs and return.
struct IDPSynchronizerNotify2 : IUnknown {
  // The outcome of an operation.
  virtual HRESULT OnResult(HRESULT hr) = 0;
  // The outcome with an object of the operation's (the callee may keep it with a reference).
  virtual HRESULT OnResultObject(HRESULT hr, IUnknown* object) = 0;
  // An intermediate event of the running operation; not its outcome.
  virtual HRESULT OnEvent(HRESULT hr) = 0;
  // The outcome with a list object; for GetDeviceList it answers IDPDeviceList.
  virtual HRESULT OnResultList(HRESULT hr, IUnknown* list) = 0;
  // The outcome with a number.
  virtual HRESULT OnResultValue(HRESULT hr, LONG value) = 0;

 protected:
  ~IDPSynchronizerNotify2() = default;
};

// The group's client devices, as GetDeviceList hands them over. The BSTRs given
// out belong to the caller (SysFreeString).
struct IDPDeviceList : IUnknown {
  virtual HRESULT GetCount(ULONG* count) = 0;
  // E_INVALIDARG for an index not below the count.
  virtual HRESULT GetId(ULONG index, BSTR* id) = 0;
  virtual HRESULT GetName(ULONG index, BSTR* name) = 0;

 protected:
  ~IDPDeviceList() = default;
};

struct IDPSynchronizer : IUnknown {
  // The one sink (queried for IDPSynchronizerNotify2): E_POINTER for null,
  // E_NOINTERFACE when it lacks the interface, CONNECT_E_ADVISELIMIT while
  // another is advised.
  virtual HRESULT Advise(IUnknown* sink) = 0;
  // CONNECT_E_NOCONNECTION for a sink that is not the advised one.
  virtual HRESULT Unadvise(IUnknown* sink) = 0;

  // Async. E_INVALIDARG at once for a malformed group ID, password or mail address.
  // Outcome: S_OK, SYNC_E_GROUP_ID_IN_USE, SYNC_E_REGIST_FAILED.
  virtual HRESULT RegisterGroup(BSTR groupId, BSTR password, BSTR mailAddr) = 0;
  // Async. E_INVALIDARG at once for malformed new values. Outcome: S_OK,
  // SYNC_S_NO_SUCH_ACCOUNT (current group, password or mail address wrong),
  // SYNC_E_GROUP_ID_IN_USE, SYNC_E_UPDATE_FAILED.
  virtual HRESULT ChangeGroup(BSTR curGroupId, BSTR curPassword, BSTR curMailAddr, BSTR newGroupId,
                              BSTR newPassword, BSTR newMailAddr) = 0;
  // Async; mails a temporary password that replaces the group's password.
  // E_INVALIDARG at once: no such group can exist (malformed ID). Outcome: S_OK,
  // SYNC_S_NO_SUCH_ACCOUNT.
  virtual HRESULT ResetPassword(BSTR groupId) = 0;
  // Async. E_INVALIDARG at once for a malformed ID or password. Outcome: S_OK,
  // E_FAIL (no such group or wrong password), SYNC_E_ALREADY_IN_GROUP (this
  // computer belongs to another group).
  virtual HRESULT Login(BSTR groupId, BSTR password) = 0;
  virtual HRESULT Logout() = 0;      // async
  virtual HRESULT LeaveGroup() = 0;  // async: this computer leaves its group and logs out
  virtual HRESULT IsLoggedIn(BOOL* loggedIn) = 0;

  // Sync; S_OK, or S_FALSE when already open (close: when not open). Opening
  // needs a login and an existing local folder.
  virtual HRESULT OpenSyncFolder(SyncFolderId folderId, BSTR localPath) = 0;
  virtual HRESULT CloseSyncFolder(SyncFolderId folderId) = 0;
  // Sync upload of one item (a file or sub-folder of the open folder, by name)
  // to the service; S_OK only on success. Like DeleteFile, refused with
  // E_UNEXPECTED while an asynchronous operation runs.
  virtual HRESULT SaveFile(SyncFolderId folderId, BSTR name) = 0;
  // Sync removal of an item from the service and from the local folder.
  virtual HRESULT DeleteFile(SyncFolderId folderId, BSTR name) = 0;
  // Async. Outcome through OnResultValue with the number of items changed:
  // S_OK, or S_FALSE when items had to be skipped (names or links refused).
  virtual HRESULT SyncFolder(SyncFolderId folderId) = 0;
  // Sync; S_OK when an operation was running, S_FALSE when none was.
  virtual HRESULT Cancel() = 0;

  // Async. Outcome: S_OK, SYNC_E_COMM_FAILED, SYNC_E_PROXY_REQUIRED,
  // SYNC_E_PROXY_AUTH_REQUIRED.
  virtual HRESULT TestConnection() = 0;
  // Sync; S_OK, S_FALSE (unchanged) or E_INVALIDARG. servicePort is 80 or 443.
  virtual HRESULT SetProxy(LONG servicePort, BSTR proxyServer, LONG proxyPort, BOOL useCredentials, BSTR user,
                           BSTR password) = 0;
  virtual HRESULT ClearProxy() = 0;
  // Sync; the local work folder, where the component keeps its own state.
  virtual HRESULT SetWorkFolder(BSTR workFolder) = 0;

  // Async; the outcome is OnResultList(S_OK, IDPDeviceList object), a failure OnResult.
  virtual HRESULT GetDeviceList() = 0;
  // Async; a one-dimensional array of BSTR device identifiers.
  virtual HRESULT DeleteDevices(SAFEARRAY* deviceIds) = 0;
  // Async; the message goes to every client device of the group.
  virtual HRESULT PushNotification(BSTR message) = 0;

 protected:
  ~IDPSynchronizer() = default;
};
