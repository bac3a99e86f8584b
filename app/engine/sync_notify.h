// The one notification sink: the program's side of IDPSynchronizerNotify2
// (syncapi/synchronizer.h). Every callback becomes a message posted to the window
// it is pointed at; the sink also keeps the group's client-device list.
//
// What a posted message carries:
//   wParam  the HRESULT (SyncNotifyResult)
//   lParam  low 32 bits: the SyncOperation code (SyncNotifyOperation);
//           high 32 bits: the request token (SyncNotifyToken)
// A request token names one started operation: BeginRequest hands out a new one
// (never 0) and the outcome of that operation carries it. After an outcome has
// been posted the token is spent: a further (late or stray) outcome carries 0,
// and so does any outcome after EndRequest. Events (OnEvent) carry the current
// token and the code SYNCOP_EVENT. A receiver acts on an outcome only when its
// token is the one it got from BeginRequest -- the main window's requests and
// the dialogs alike. A call that the component refuses at once started
// nothing: RefuseRequest points the sink back at the request it served before,
// so a refusal never costs another request its outcome.
//
// Threads: the setters, BeginRequest and EndRequest belong to the user-interface
// thread; the callbacks come on the component's thread and only store and post;
// the device list is read under a lock (Devices).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "syncapi/synchronizer.h"

// One client device of the group (CP932 texts).
struct CDeviceInfo {
  std::string id;    // what DeleteDevices takes
  std::string name;  // what is shown
};

// lParam operation codes.
enum SyncOperation {
  SYNCOP_REGISTER_GROUP = 0,
  SYNCOP_CHANGE_GROUP = 1,
  SYNCOP_RESET_PASSWORD = 2,
  SYNCOP_LOGIN = 3,
  SYNCOP_LOGIN_STATE = 4,
  SYNCOP_LOGOUT = 5,
  SYNCOP_LEAVE_GROUP = 6,
  SYNCOP_TEST_CONNECTION = 7,
  SYNCOP_SYNC_FOLDER = 10,
  SYNCOP_EVENT = 14,  // posted by OnEvent whatever the operation
  SYNCOP_OPEN_FOLDER = 15,
  SYNCOP_DEVICE_LIST = 17,  // the only code under which a device list is read
  SYNCOP_DELETE_DEVICES = 18,
  SYNCOP_PUSH_NOTIFICATION = 19,
};

inline HRESULT SyncNotifyResult(WPARAM wParam) { return static_cast<HRESULT>(static_cast<std::uint32_t>(wParam)); }
inline int SyncNotifyOperation(LPARAM lParam) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(lParam)));
}
inline UINT SyncNotifyToken(LPARAM lParam) { return static_cast<UINT>(static_cast<std::uint64_t>(lParam) >> 32); }

class CSynchronizerNotify final : public IDPSynchronizerNotify2 {
 public:
  // Reference count 1 (the creator's); window null, message WM_SYNC_NOTIFY.
  CSynchronizerNotify();

  // IUnknown: IUnknown and IDPSynchronizerNotify2; a null out pointer gives E_INVALIDARG.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Each posts once and returns S_OK.
  HRESULT OnResult(HRESULT hr) override;
  // Keeps the object with a reference (the same object twice: one reference).
  HRESULT OnResultObject(HRESULT hr, IUnknown* object) override;
  HRESULT OnEvent(HRESULT hr) override;
  // Under SYNCOP_DEVICE_LIST: reads the list (devices whose id or name cannot be
  // read are left out) and publishes it whole; a list object without
  // IDPDeviceList, or whose count cannot be read, leaves list and flag as they
  // were. Posts whatever the operation.
  HRESULT OnResultList(HRESULT hr, IUnknown* list) override;
  HRESULT OnResultValue(HRESULT hr, LONG value) override;

  void SetWindow(HWND window);
  void SetMessage(UINT message);
  void SetOperation(int operation);
  HWND Window() const { return m_hWnd.load(); }
  UINT Message() const { return m_uMessage.load(); }
  int Operation() const { return m_nOperation.load(); }

  // Points the sink at window, message and operation for an operation about to
  // start and returns its new token.
  UINT BeginRequest(HWND window, UINT message, int operation);
  // Spends the current token (a request given up): its outcome, should it come,
  // carries 0.
  void EndRequest();
  // The call begun with token was refused at once: the window, message,
  // operation and token of before that BeginRequest come back, so an operation
  // still under way for another reaches its owner -- also when its outcome came
  // in the moment between (it is posted again, to the owner, with its token).
  // Nothing when another request has begun since.
  void RefuseRequest(UINT token);
  UINT CurrentToken() const { return m_uToken.load(); }

  // Empties the device list; the received flag stays.
  void ClearDeviceList();
  std::vector<CDeviceInfo> Devices() const;
  // Set once a device list has been read; never cleared.
  bool DeviceListReceived() const { return m_bDeviceListReceived.load(); }
  LONG LastValue() const { return m_nValue.load(); }

  // Returns once no callback is under way (after Unadvise, before the last
  // reference goes). Callbacks only post, so this wait is short.
  void WaitForCallbacks();

 private:
  ~CSynchronizerNotify();
  // What the sink points at for one request.
  struct Target {
    HWND window = nullptr;
    UINT message = 0;
    int operation = 0;
    UINT token = 0;
  };
  HRESULT Post(HRESULT hr, bool event);
  static void PostTo(const Target& to, HRESULT hr, int operation);
  struct CallbackScope;

  com::RefCount m_cRef;
  std::atomic<HWND> m_hWnd{nullptr};
  std::atomic<UINT> m_uMessage;
  std::atomic<int> m_nOperation{0};
  std::atomic<UINT> m_uToken{0};
  std::atomic<LONG> m_nValue{0};
  std::atomic<bool> m_bDeviceListReceived{false};

  // Keeps a request's target whole against an outcome posted meanwhile.
  std::mutex m_targetLock;
  Target m_previous;      // what BeginRequest replaced
  UINT m_uLastOutcomeToken = 0;  // the token and result of the last outcome posted
  HRESULT m_hrLastOutcome = S_OK;

  mutable std::mutex m_lock;  // the list, the result object, the callback count
  std::condition_variable m_idle;
  std::vector<CDeviceInfo> m_devices;
  IUnknown* m_pResult = nullptr;
  int m_nCallbacks = 0;
};
