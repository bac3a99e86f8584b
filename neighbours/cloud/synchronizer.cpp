/*
 * Implements the component object and its COM plumbing: each IDPSynchronizer method passes its
 * arguments unchanged to the Engine that the constructor makes, and the engine is shut down when
 * the object goes. A static class factory makes new objects. Two exported C entry points hand out
 * that factory for the component's class id, and register the library's own resolved path as an
 * in-process server. Creation runs DllGetClassObject, then the factory's CreateInstance, then
 * QueryInterface on the new object.
 */
#include "neighbours/cloud/synchronizer.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "neighbours/cloud/engine.h"
#include "platform/com/creation.h"

namespace cloud {

Synchronizer::Synchronizer() : engine_(Engine::Create()) {}
// Only the engine's work is stopped here; the object's share of the engine goes with engine_, and
// a share held elsewhere keeps the engine until that holder lets go.
Synchronizer::~Synchronizer() { engine_->Shutdown(); }

HRESULT Synchronizer::QueryInterface(REFIID iid, void** object) {
  // Both ids map to this one pointer, since the class has a single interface base; any other id is
  // answered by com::QueryFromTable's refusal.
  const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_IDPSynchronizer, this}};
  return com::QueryFromTable(iid, object, table);
}
ULONG Synchronizer::AddRef() { return ref_.Add(); }
ULONG Synchronizer::Release() {
  // The count is kept in a local because the member is gone once the object deletes itself at
  // zero.
  ULONG n = ref_.Drop();
  if (n == 0) delete this;
  return n;
}

// Every method from here on forwards to the engine and returns its HRESULT, so argument checks,
// login rules and the queueing of asynchronous work all happen there.
HRESULT Synchronizer::Advise(IUnknown* sink) { return engine_->Advise(sink); }
HRESULT Synchronizer::Unadvise(IUnknown* sink) { return engine_->Unadvise(sink); }
HRESULT Synchronizer::RegisterGroup(BSTR g, BSTR p, BSTR m) { return engine_->RegisterGroup(g, p, m); }
HRESULT Synchronizer::ChangeGroup(BSTR cg, BSTR cp, BSTR cm, BSTR ng, BSTR np, BSTR nm) {
  return engine_->ChangeGroup(cg, cp, cm, ng, np, nm);
}
HRESULT Synchronizer::ResetPassword(BSTR g) { return engine_->ResetPassword(g); }
HRESULT Synchronizer::Login(BSTR g, BSTR p) { return engine_->Login(g, p); }
HRESULT Synchronizer::Logout() { return engine_->Logout(); }
HRESULT Synchronizer::LeaveGroup() { return engine_->LeaveGroup(); }
HRESULT Synchronizer::IsLoggedIn(BOOL* loggedIn) { return engine_->IsLoggedIn(loggedIn); }
HRESULT Synchronizer::OpenSyncFolder(SyncFolderId id, BSTR path) { return engine_->OpenSyncFolder(id, path); }
HRESULT Synchronizer::CloseSyncFolder(SyncFolderId id) { return engine_->CloseSyncFolder(id); }
HRESULT Synchronizer::SaveFile(SyncFolderId id, BSTR name) { return engine_->SaveFile(id, name); }
HRESULT Synchronizer::DeleteFile(SyncFolderId id, BSTR name) { return engine_->DeleteFile(id, name); }
HRESULT Synchronizer::SyncFolder(SyncFolderId id) { return engine_->SyncFolder(id); }
HRESULT Synchronizer::Cancel() { return engine_->Cancel(); }
HRESULT Synchronizer::TestConnection() { return engine_->TestConnection(); }
HRESULT Synchronizer::SetProxy(LONG servicePort, BSTR server, LONG port, BOOL cred, BSTR user, BSTR password) {
  return engine_->SetProxy(servicePort, server, port, cred, user, password);
}
HRESULT Synchronizer::ClearProxy() { return engine_->ClearProxy(); }
HRESULT Synchronizer::SetWorkFolder(BSTR folder) { return engine_->SetWorkFolder(folder); }
HRESULT Synchronizer::GetDeviceList() { return engine_->GetDeviceList(); }
HRESULT Synchronizer::DeleteDevices(SAFEARRAY* ids) { return engine_->DeleteDevices(ids); }
HRESULT Synchronizer::PushNotification(BSTR message) { return engine_->PushNotification(message); }

namespace {

// The class factory: one static object for the library's life.
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_IClassFactory, this}};
    return com::QueryFromTable(iid, object, table);
  }
  // Fixed counts and no delete: the factory is a static object living as long as the library, so
  // references to it need no counting.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    // The out pointer is cleared before any refusal, so a caller never sees a stale value.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Synchronizer* s = new Synchronizer;
    HRESULT hr = s->QueryInterface(iid, object);
    // This Release gives up the factory's own hold after the query, leaving the object to the
    // reference the query handed out.
    s->Release();
    return hr;
  }
  // Keeps no count and always succeeds.
  HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

// Lets the exported entry point, outside the anonymous namespace, reach the factory.
HRESULT FactoryQuery(REFIID iid, void** object) { return g_factory.QueryInterface(iid, object); }

HRESULT RegisterComponent() {
  Dl_info info{};
  // dladdr on a function of this library finds the file it was loaded from, whichever name the
  // loader used; realpath then resolves links and relative parts into an absolute path for the
  // registration.
  if (!dladdr(reinterpret_cast<void*>(&RegisterComponent), &info) || !info.dli_fname) return E_FAIL;
  char real[PATH_MAX];
  if (!realpath(info.dli_fname, real)) return E_FAIL;
  return com::RegisterInprocServer(CLSID_DPSynchronizer, real, "DPSynchronizer Class", "Both");
}

}  // namespace cloud

// The component's exports: the factory entry and its own registration.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                             void** object) {
  // E_POINTER for a null out pointer and CLASS_E_CLASSNOTAVAILABLE for any class but the
  // synchronizer's; otherwise the factory answers for the asked interface.
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLSID_DPSynchronizer)) return CLASS_E_CLASSNOTAVAILABLE;
  return cloud::FactoryQuery(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return cloud::RegisterComponent(); }
