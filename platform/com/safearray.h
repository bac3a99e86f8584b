// Safe arrays, in the one form the system passes: one dimension of BSTRs.
// The array owns its strings: putting an element stores a copy, getting one
// hands out a copy, and destroying the array frees every string.
#pragma once

#include "platform/com/bstr.h"
#include "platform/win/types.h"

using VARTYPE = USHORT;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// Null unless vt is VT_BSTR and dims is 1 (or when memory runs out). The
// elements start as null BSTRs.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
// E_INVALIDARG for null, DISP_E_ARRAYISLOCKED while the data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);  // 0 for null
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1; DISP_E_BADINDEX for another dimension.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// value is a BSTR (copied); an index outside the bounds gives DISP_E_BADINDEX.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value);
// out points to a BSTR that receives a copy (null for a null element).
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out);
// Direct access to the BSTR slots while the array is locked.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
