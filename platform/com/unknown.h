// The base interface of every component object: reference counting and
// interface query, plus the class factory that creates objects of a class.
// Interfaces are abstract classes; an interface pointer is valid across shared
// libraries because every library of the project is built by the same compiler.
#pragma once

#include <atomic>
#include <utility>

#include "platform/com/hresult.h"
#include "platform/win/types.h"

using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// QueryInterface: a null out pointer gives E_POINTER; otherwise *object is set to
// null first, then to the interface (AddRef'd) with S_OK, or E_NOINTERFACE.
// AddRef and Release return the new count, for diagnostics only.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go through Release, never delete
};

// CreateInstance: outer must be null (no aggregation: CLASS_E_NOAGGREGATION).
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

namespace com {

// An atomic reference count that starts at 1, for objects that delete
// themselves when it reaches 0.
class RefCount {
 public:
  ULONG Add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // The count after the decrement; the object is to be deleted at 0.
  ULONG Drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  ULONG Value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<ULONG> count_{1};
};

// Answers a QueryInterface from the object's interfaces: each entry names an
// interface id and the object seen as that interface. IID_IUnknown must be
// listed by the caller too (as its primary interface).
struct InterfaceEntry {
  const IID* iid;
  IUnknown* object;
};
template <size_t N>
HRESULT QueryFromTable(REFIID iid, void** object, const InterfaceEntry (&table)[N]) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const InterfaceEntry& e : table) {
    if (*e.iid == iid) {
      e.object->AddRef();
      *object = e.object;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

// Owns one reference to an interface. Copying adds a reference; Attach takes
// over one the caller holds; Detach hands it back.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  explicit ComPtr(T* p) : p_(p) {  // adds a reference
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& o) {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Swap(ComPtr& o) { std::swap(p_, o.p_); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Out parameter for calls that hand over a reference; releases the old one.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Queries the held object for another interface.
  template <class U>
  HRESULT As(REFIID iid, ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out->PutVoid());
  }

 private:
  T* p_ = nullptr;
};

}  // namespace com
