// The state and the worker thread of one synchronizer object (synchronizer.h
// tells the contract). Every method but the worker's own is called on the
// caller's (user-interface) thread; the state is guarded by one mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "neighbours/cloud/folders.h"
#include "neighbours/cloud/settings.h"
#include "platform/com/unknown.h"
#include "syncapi/synchronizer.h"

namespace cloud {

class Engine {
 public:
  // Starts the worker thread.
  static std::shared_ptr<Engine> Create();
  ~Engine();
  // Stops the worker (a running operation is abandoned without a callback) and
  // drops the sink; waits for the thread unless called on it.
  void Shutdown();

  HRESULT Advise(IUnknown* sink);
  HRESULT Unadvise(IUnknown* sink);
  HRESULT RegisterGroup(BSTR groupId, BSTR password, BSTR mailAddr);
  HRESULT ChangeGroup(BSTR curGroupId, BSTR curPassword, BSTR curMailAddr, BSTR newGroupId, BSTR newPassword,
                      BSTR newMailAddr);
  HRESULT ResetPassword(BSTR groupId);
  HRESULT Login(BSTR groupId, BSTR password);
  HRESULT Logout();
  HRESULT LeaveGroup();
  HRESULT IsLoggedIn(BOOL* loggedIn);
  HRESULT OpenSyncFolder(LONG folderId, BSTR localPath);
  HRESULT CloseSyncFolder(LONG folderId);
  HRESULT SaveFile(LONG folderId, BSTR name);
  HRESULT DeleteFile(LONG folderId, BSTR name);
  HRESULT SyncFolder(LONG folderId);
  HRESULT Cancel();
  HRESULT TestConnection();
  HRESULT SetProxy(LONG servicePort, BSTR proxyServer, LONG proxyPort, BOOL useCredentials, BSTR user,
                   BSTR password);
  HRESULT ClearProxy();
  HRESULT SetWorkFolder(BSTR workFolder);
  HRESULT GetDeviceList();
  HRESULT DeleteDevices(SAFEARRAY* deviceIds);
  HRESULT PushNotification(BSTR message);

 private:
  struct Outcome {
    enum class Kind { Result, List, Value } kind = Kind::Result;
    HRESULT hr = S_OK;
    com::ComPtr<IUnknown> list;
    LONG value = 0;
  };
  struct Job {
    std::string method;
    Behaviour behaviour;
    std::function<Outcome()> work;
    std::uint64_t startMs = 0;  // when the call was made: a delay counts from there
  };
  struct Proxy {
    bool set = false;
    LONG servicePort = 0;
    std::string server;
    LONG port = 0;
    bool credentials = false;
    std::string user;
    std::string password;  // kept in memory only
    bool operator==(const Proxy&) const = default;
  };

  Engine() = default;
  static Outcome Result(HRESULT hr);

  // Queues an operation: S_OK, or E_UNEXPECTED while another is under way.
  HRESULT Start(const std::string& method, const Behaviour& behaviour, std::function<Outcome()> work);
  void WorkerLoop();
  Outcome Run(Job& job);
  // Waits until the clock reaches deadline: false when cancelled first.
  bool WaitUntil(std::uint64_t deadline);
  // A stuck operation: only the component's end stops it.
  void WaitForShutdown();
  bool Cancelled();
  void Event(HRESULT hr);
  void Deliver(const Outcome& outcome);

  // Work done on the worker thread.
  Outcome DoLogin(const std::string& groupId, const std::string& password);
  Outcome DoLeaveGroup();
  Outcome DoChangeGroup(const std::string& curGroupId, const std::string& curPassword, const std::string& curMail,
                        const std::string& newGroupId, const std::string& newPassword, const std::string& newMail);
  Outcome DoTestConnection(const Proxy& proxy);
  Outcome DoGetDeviceList(const std::string& groupId);
  std::string MachineId();

  // A login and (for folderId > 0) an open folder, under mu_; E_UNEXPECTED without.
  HRESULT Needs(LONG folderId) const;
  FolderPair PairFor(LONG folderId) const;  // under mu_

  // SaveFile and DeleteFile: change (UploadItem or DeleteItem) done at once on one
  // item of an open folder, the folder's base loaded before and saved after;
  // E_UNEXPECTED while an operation is under way.
  using ItemChange = HRESULT (*)(const FolderPair& pair, const std::string& name, BaseMap* base);
  HRESULT ChangeItem(const char* method, LONG folderId, BSTR name, ItemChange change);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::thread worker_;
  std::thread::id workerId_;
  bool shutdown_ = false;

  com::ComPtr<IDPSynchronizerNotify2> sink_;
  com::ComPtr<IUnknown> sinkIdentity_;
  int callbacksInFlight_ = 0;

  std::optional<Job> job_;  // queued or running
  bool running_ = false;
  bool cancel_ = false;

  bool loggedIn_ = false;
  std::string groupId_;
  std::string folders_[4];  // on-disk paths of the open sync folders, by id
  std::string workFolder_;  // on-disk path
  Proxy proxy_;
  std::string machineId_;

  std::mutex folderMu_;  // the folder writers and the bases
  BaseStore bases_;
};

}  // namespace cloud
