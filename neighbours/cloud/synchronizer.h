// The synchronizer component over the cloud folder (store.h): the object behind
// IDPSynchronizer. Its state and its worker thread live in an Engine that the
// object and the thread share, so the object may go (even from inside a
// callback) while the thread winds down.
//
// Asynchronous operations are queued one at a time and run on the engine's own
// thread: it first waits as the behaviour mode of settings.ini says, then does
// the work (or takes the scripted result), clears the operation and only then
// calls the sink, so that the next operation may be started from the callback.
// Failed outcomes come through OnResult; GetDeviceList succeeds through
// OnResultList and SyncFolder through OnResultValue (the number of items
// changed); SyncFolder sends OnEvent(S_OK) for each item it changes.
//
// Synchronous methods run on the caller's thread. SaveFile and DeleteFile are
// refused with E_UNEXPECTED while an asynchronous operation is under way, so
// that only one hand writes the folders at a time. A method that needs a login
// (folders, devices, notifications) gives E_UNEXPECTED without one.
#pragma once

#include <memory>

#include "syncapi/synchronizer.h"

namespace cloud {

class Engine;

class Synchronizer final : public IDPSynchronizer {
 public:
  Synchronizer();
  ~Synchronizer();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Advise(IUnknown* sink) override;
  HRESULT Unadvise(IUnknown* sink) override;
  HRESULT RegisterGroup(BSTR groupId, BSTR password, BSTR mailAddr) override;
  HRESULT ChangeGroup(BSTR curGroupId, BSTR curPassword, BSTR curMailAddr, BSTR newGroupId, BSTR newPassword,
                      BSTR newMailAddr) override;
  HRESULT ResetPassword(BSTR groupId) override;
  HRESULT Login(BSTR groupId, BSTR password) override;
  HRESULT Logout() override;
  HRESULT LeaveGroup() override;
  HRESULT IsLoggedIn(BOOL* loggedIn) override;
  HRESULT OpenSyncFolder(SyncFolderId folderId, BSTR localPath) override;
  HRESULT CloseSyncFolder(SyncFolderId folderId) override;
  HRESULT SaveFile(SyncFolderId folderId, BSTR name) override;
  HRESULT DeleteFile(SyncFolderId folderId, BSTR name) override;
  HRESULT SyncFolder(SyncFolderId folderId) override;
  HRESULT Cancel() override;
  HRESULT TestConnection() override;
  HRESULT SetProxy(LONG servicePort, BSTR proxyServer, LONG proxyPort, BOOL useCredentials, BSTR user,
                   BSTR password) override;
  HRESULT ClearProxy() override;
  HRESULT SetWorkFolder(BSTR workFolder) override;
  HRESULT GetDeviceList() override;
  HRESULT DeleteDevices(SAFEARRAY* deviceIds) override;
  HRESULT PushNotification(BSTR message) override;

 private:
  com::RefCount ref_;
  std::shared_ptr<Engine> engine_;
};

// Registers the component's class (the library this code is in) in the
// registry store of the current root.
HRESULT RegisterComponent();

// The class factory, as the factory entry hands it out.
HRESULT FactoryQuery(REFIID iid, void** object);

}  // namespace cloud
