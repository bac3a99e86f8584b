/*
 * Serves a test component library through DllGetClassObject, which maps a class id to one of two
 * static factories. A factory's CreateInstance builds a reference-counted Thing and hands back the
 * interface the caller asked for. g_alive counts the Thing objects currently constructed in the
 * library, and Alive reports that count so tests can see when objects are freed. The broken
 * factory fails every creation with E_OUTOFMEMORY, and any other class id gets
 * CLASS_E_CLASSNOTAVAILABLE.
 */
#include "tests/platform/com/test_server.h"

#include <atomic>

namespace {

std::atomic<LONG> g_alive{0};

class Thing final : public ITestThing {
 public:
  Thing() { ++g_alive; }
  ~Thing() { --g_alive; }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_ITestThing, this}};
    return com::QueryFromTable(iid, object, table);
  }
  ULONG AddRef() override { return ref_.Add(); }
  ULONG Release() override {
    ULONG n = ref_.Drop();
    if (n == 0) delete this;
    return n;
  }
  LONG Twice(LONG v) override { return 2 * v; }
  LONG Alive() override { return g_alive.load(); }

 private:
  com::RefCount ref_;
};

class Factory final : public IClassFactory {
 public:
  explicit Factory(bool broken) : broken_(broken) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_IClassFactory, this}};
    return com::QueryFromTable(iid, object, table);
  }
  // The factories are globals that live as long as the library, so their counts are fixed values
  // and Release never deletes them.
  ULONG AddRef() override { return 2; }  // static object
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (broken_) return E_OUTOFMEMORY;
    Thing* t = new Thing;
    // The creation reference is dropped right after the query, so if the query fails nothing else
    // holds t and it is freed.
    HRESULT hr = t->QueryInterface(iid, object);
    t->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  bool broken_;
};

Factory g_factory(false);
Factory g_brokenFactory(true);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                             void** object) {
  // The out pointer is cleared before the class is matched, so every failure leaves it null.
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid == CLSID_TestThing) return g_factory.QueryInterface(iid, object);
  if (clsid == CLSID_TestBrokenFactory) return g_brokenFactory.QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}
