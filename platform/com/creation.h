// Per-thread initialisation of the component layer and in-process creation of
// objects by class identifier.
//
// A class is registered in the registry store (platform/win/registry.h) as
//   HKEY_CLASSES_ROOT\CLSID\{class id}                  default value: a description
//   HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32   default value: the absolute path
//                                                       of the shared library (CP932)
// The library exports the factory entry
//   extern "C" HRESULT DllGetClassObject(REFCLSID, REFIID, void**)
// and, to register itself, DllRegisterServer(). A library once loaded stays
// loaded for the life of the process.
#pragma once

#include <string>

#include "platform/com/unknown.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// The entries a component library exports.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using LPFNREGISTERSERVER = HRESULT (*)();
inline constexpr const char* kGetClassObjectEntry = "DllGetClassObject";
inline constexpr const char* kRegisterServerEntry = "DllRegisterServer";

// Counted per thread: the first call gives S_OK, each further one S_FALSE
// (each to be matched by CoUninitialize); a call with the other threading mode
// than the thread's first gives RPC_E_CHANGED_MODE and counts nothing.
// reserved must be null (E_INVALIDARG).
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
HRESULT CoInitialize(void* reserved);  // COINIT_APARTMENTTHREADED
void CoUninitialize();

// The class factory (or another interface of the class object) of a registered
// in-process class. Failures, told apart:
//   CO_E_NOTINITIALIZED                the thread has not initialised the layer
//   REGDB_E_CLASSNOTREG                no registration (or no in-process server in ctx)
//   HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)   the library is missing (or not absolute)
//   HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)  the file is not a loadable library
//   HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)   the file cannot be read
//   HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)  the library has no factory entry
//   CLASS_E_CLASSNOTAVAILABLE          the entry does not serve the class (or gave nothing)
//   the entry's own failure otherwise.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, void* serverInfo, REFIID iid, void** object);

// Creates an object through its class factory; besides the failures above,
// CLASS_E_NOAGGREGATION for a non-null outer and the factory's own failure.
// *object is null on failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID iid, void** object);

namespace com {

// True when the calling thread has initialised the layer.
bool IsInitialized();

// Registers an in-process class: libraryPath is the library's on-disk (UTF-8)
// absolute path. S_OK, or the HRESULT of the registry failure.
HRESULT RegisterInprocServer(REFCLSID clsid, const std::string& libraryPath, const std::string& description,
                             const std::string& threadingModel = "Both");

// The on-disk path registered for a class; empty when there is none.
std::string RegisteredServerPath(REFCLSID clsid);

}  // namespace com
