/*
 * Counts initialisations per thread and creates in-process objects. CoCreateInstance asks
 * CoGetClassObject for a factory. CoGetClassObject reads the class's library path from the
 * registry, loads the library once into a process-wide map guarded by a mutex, and calls its
 * exported factory entry. The thread_local count gates only CoGetClassObject, and
 * RegisterInprocServer writes the same keys that RegisteredPath reads.
 */
#include "platform/com/creation.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/win/error.h"
#include "platform/win/guid.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"

namespace {

// count is the number of unmatched initialisations, and mode is the apartment bit recorded by the
// thread's first call.
struct ThreadState {
  int count = 0;
  DWORD mode = 0;
};
thread_local ThreadState t_com;

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + win::GuidToString(clsid); }

// The registered library path (CP932), or empty.
std::string RegisteredPath(REFCLSID clsid) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (ClassKey(clsid) + "\\InprocServer32").c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return {};
  std::string path;
  DWORD type = 0, size = 0;
  // The first query only learns the size. A value of any type other than REG_SZ or REG_EXPAND_SZ
  // yields an empty path, and REG_EXPAND_SZ is not expanded.
  if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    path.resize(size);
    if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &size) == ERROR_SUCCESS) {
      path.resize(size);
      // Cutting at the first NUL drops a stored terminator along with anything after it.
      if (auto nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
    } else {
      path.clear();
    }
  }
  RegCloseKey(key);
  return path;
}

// Libraries stay loaded: objects and factories they made may be alive anywhere.
std::mutex g_libLock;
std::map<std::string, void*>& Libraries() {
  // The map is never destroyed, so lookups still work during static destruction.
  static auto* libs = new std::map<std::string, void*>;
  return *libs;
}

HRESULT LoadLibraryAt(const std::string& nativePath, void** handle) {
  // The lock is held through dlopen, so two threads cannot load the same path twice. Failures are
  // not cached and are retried on the next call.
  std::lock_guard<std::mutex> g(g_libLock);
  auto& libs = Libraries();
  if (auto it = libs.find(nativePath); it != libs.end()) {
    *handle = it->second;
    return S_OK;
  }
  // Only an absolute path is loaded, so the library search path plays no part.
  if (nativePath.empty() || nativePath[0] != '/') return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  struct stat st;
  if (stat(nativePath.c_str(), &st) != 0) {
    return HRESULT_FROM_WIN32(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND);
  }
  if (!S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
  if (access(nativePath.c_str(), R_OK) != 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  // With RTLD_NOW an unresolved symbol fails here as ERROR_BAD_EXE_FORMAT instead of at first use.
  // RTLD_LOCAL keeps the library's symbols out of later symbol lookups.
  void* h = dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
  libs[nativePath] = h;
  *handle = h;
  return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(void* reserved, DWORD coinit) {
  if (reserved) return E_INVALIDARG;
  // Only the apartment bit is kept, so COINIT_APARTMENTTHREADED with other flags still records
  // mode 2.
  DWORD mode = coinit & COINIT_APARTMENTTHREADED;
  if (t_com.count > 0) {
    if (t_com.mode != mode) return RPC_E_CHANGED_MODE;
    ++t_com.count;
    return S_FALSE;
  }
  t_com.count = 1;
  t_com.mode = mode;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  // Unmatched extra calls are ignored once the count reaches 0.
  if (t_com.count > 0) --t_com.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!com::IsInitialized()) return CO_E_NOTINITIALIZED;
  if (!(ctx & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  std::string path = RegisteredPath(clsid);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  void* lib = nullptr;
  if (HRESULT hr = LoadLibraryAt(win::ToNativePath(path), &lib); FAILED(hr)) return hr;
  auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(lib, kGetClassObjectEntry));
  if (!entry) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  HRESULT hr = entry(clsid, iid, object);
  // Whatever the entry left in *object is cleared when it fails.
  if (FAILED(hr)) {
    *object = nullptr;
    return hr;
  }
  // An entry that succeeds without giving an object is treated as not serving the class.
  if (!*object) return CLASS_E_CLASSNOTAVAILABLE;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, ctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, object);
  // The factory is released whether creation succeeds or not.
  factory->Release();
  if (FAILED(hr)) {
    *object = nullptr;
    return hr;
  }
  if (!*object) return E_NOINTERFACE;
  return hr;
}

namespace com {

bool IsInitialized() { return t_com.count > 0; }

HRESULT RegisterInprocServer(REFCLSID clsid, const std::string& libraryPath, const std::string& description,
                             const std::string& threadingModel) {
  // The NUL is stored as part of the value.
  auto setText = [](HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  };
  HKEY cls = nullptr, server = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &cls, nullptr);
  // Each step runs only if the previous ones succeeded, and the first failure code is returned.
  // Whichever keys were opened are closed either way.
  if (rc == ERROR_SUCCESS) rc = setText(cls, nullptr, description);
  if (rc == ERROR_SUCCESS)
    rc = RegCreateKeyExA(cls, "InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &server,
                         nullptr);
  if (rc == ERROR_SUCCESS) rc = setText(server, nullptr, win::FromNativePath(libraryPath));
  if (rc == ERROR_SUCCESS) rc = setText(server, "ThreadingModel", threadingModel);
  if (server) RegCloseKey(server);
  if (cls) RegCloseKey(cls);
  return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

std::string RegisteredServerPath(REFCLSID clsid) {
  std::string path = RegisteredPath(clsid);
  return path.empty() ? std::string() : win::ToNativePath(path);
}

}  // namespace com
