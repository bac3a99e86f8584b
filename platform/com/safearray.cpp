/*
 * Implements safe arrays as one-dimensional BSTR vectors: a calloc'd header plus a calloc'd slot
 * block. Every call checks the header with IsBstrVector. Element calls reach a slot through Slot,
 * which maps the caller's index through the lower bound. AccessData and UnaccessData keep a lock
 * count, and Put and Destroy refuse to run while it is nonzero.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <limits>

#include "platform/com/hresult.h"

namespace {

bool IsBstrVector(SAFEARRAY* a) { return a && a->cDims == 1 && (a->fFeatures & FADF_BSTR); }

HRESULT Slot(SAFEARRAY* a, LONG* indices, BSTR** slot) {
  if (!IsBstrVector(a) || !indices) return E_INVALIDARG;
  // The index difference is taken in long long so a LONG index minus the lower bound cannot
  // overflow; for example, lower bound 1 and index 3 give slot 2.
  long long i = static_cast<long long>(indices[0]) - a->rgsabound[0].lLbound;
  if (i < 0 || i >= static_cast<long long>(a->rgsabound[0].cElements)) return DISP_E_BADINDEX;
  *slot = static_cast<BSTR*>(a->pvData) + i;
  return S_OK;
}

BSTR Copy(BSTR s) { return s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr; }

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  if (vt != VT_BSTR || dims != 1 || !bounds) return nullptr;
  // Keeps the byte size of the slot block within a ULONG.
  if (bounds[0].cElements > std::numeric_limits<ULONG>::max() / sizeof(BSTR)) return nullptr;
  // calloc leaves cLocks at 0 and pvData null, so an empty array has no data block and Destroy
  // frees null.
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  a->cDims = 1;
  a->fFeatures = FADF_BSTR | FADF_HAVEVARTYPE;
  a->cbElements = sizeof(BSTR);
  a->rgsabound[0] = bounds[0];
  if (bounds[0].cElements > 0) {
    a->pvData = std::calloc(bounds[0].cElements, sizeof(BSTR));
    if (!a->pvData) {
      std::free(a);
      return nullptr;
    }
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  SAFEARRAYBOUND b{count, lowerBound};
  return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!IsBstrVector(a)) return E_INVALIDARG;
  // Slots handed out by AccessData may still be in use.
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  auto* slots = static_cast<BSTR*>(a->pvData);
  for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) SysFreeString(slots[i]);
  std::free(a->pvData);
  std::free(a);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = (a->fFeatures & FADF_BSTR) ? VT_BSTR : VT_EMPTY;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!IsBstrVector(a) || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = a->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!IsBstrVector(a) || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(a->rgsabound[0].lLbound + static_cast<long long>(a->rgsabound[0].cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  BSTR* slot = nullptr;
  if (HRESULT hr = Slot(a, indices, &slot); FAILED(hr)) return hr;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  BSTR copy = Copy(static_cast<BSTR>(value));
  // A null value stores a null element, so a null copy is an allocation failure only when value is
  // non-null.
  if (value && !copy) return E_OUTOFMEMORY;
  // The old string is freed only after the copy succeeds, so a failed put leaves the element as it
  // was.
  SysFreeString(*slot);
  *slot = copy;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* out) {
  BSTR* slot = nullptr;
  if (HRESULT hr = Slot(a, indices, &slot); FAILED(hr)) return hr;
  if (!out) return E_INVALIDARG;
  BSTR copy = Copy(*slot);
  if (*slot && !copy) return E_OUTOFMEMORY;
  *static_cast<BSTR*>(out) = copy;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!IsBstrVector(a) || !data) return E_INVALIDARG;
  // While cLocks is above zero, Destroy and PutElement refuse; GetElement still works.
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
  if (!IsBstrVector(a)) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}
