/*
 * Each asynchronous call checks its arguments on the caller's thread and copies what it needs
 * under mu_. It then hands a closure to Start, and the single worker thread runs it and passes the
 * Outcome to the advised sink as OnResult, OnResultList or OnResultValue. Only one job may be
 * queued or running at a time; Run, WaitUntil and the closures poll cancel_ and shutdown_. Most
 * public methods first ask BehaviourFor, which can answer at once or make the job delay, hang or
 * return a set result. Login state, group ID, proxy and folder paths live under mu_, while
 * folderMu_ serializes the loading and saving of folder base maps.
 */
#include "neighbours/cloud/engine.h"

#include <chrono>

#include "neighbours/cloud/fsutil.h"
#include "neighbours/cloud/store.h"
#include "platform/com/creation.h"
#include "platform/net/http.h"
#include "platform/net/service_hosts.h"
#include "platform/win/codepage.h"
#include "platform/win/guid.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "platform/win/time.h"

namespace cloud {
namespace {

// BSTR arguments become CP932 strings before validation and store calls.
std::string Text(BSTR s) { return com::BstrToCp932(s); }

// The device list handed to the sink: a snapshot of the group's devices.
class DeviceList final : public IDPDeviceList {
 public:
  // Holds its own copy of the devices, so later store changes do not alter a list the sink already
  // has.
  explicit DeviceList(std::vector<Device> devices) : devices_(std::move(devices)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_IDPDeviceList, this}};
    return com::QueryFromTable(iid, object, table);
  }
  ULONG AddRef() override { return ref_.Add(); }
  ULONG Release() override {
    ULONG n = ref_.Drop();
    // The object deletes itself when its reference count drops to zero.
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetCount(ULONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(devices_.size());
    return S_OK;
  }
  HRESULT GetId(ULONG index, BSTR* id) override { return Get(index, id, &Device::id); }
  HRESULT GetName(ULONG index, BSTR* name) override { return Get(index, name, &Device::name); }

 private:
  // GetId and GetName share this through a member pointer. *out is nulled first, so an
  // out-of-range index never leaves the caller with stale data.
  HRESULT Get(ULONG index, BSTR* out, std::string Device::*field) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= devices_.size()) return E_INVALIDARG;
    *out = com::BstrFromUtf8(devices_[index].*field);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  com::RefCount ref_;
  std::vector<Device> devices_;
};

// The service's answer to the connection test: its test page on the login
// host, through the proxy when one is set.
HRESULT TestPageOutcome(const net::HttpRequest& r, const net::HttpResponse& a, bool viaProxy) {
  if (a.failure == net::HttpResponse::Failure::Cancelled) return E_ABORT;
  if (a.failure != net::HttpResponse::Failure::None) return SYNC_E_COMM_FAILED;
  if (a.status == 200) return S_OK;
  // Credentials the proxy turned down (407, or 401 as some proxies answer).
  if (viaProxy && net::ProxyRefusedCredentials(r, a)) return SYNC_E_PROXY_AUTH_REQUIRED;
  // Without a proxy, an answer that names one (305) or a proxy on the way
  // that wants credentials means a proxy must be set.
  if (!viaProxy) return a.status == 305 || a.status == 407 ? SYNC_E_PROXY_REQUIRED : SYNC_E_COMM_FAILED;
  // Through a proxy, a 407 that the credential check above did not catch still means credentials
  // are wanted; anything else is a communication failure.
  return a.status == 407 ? SYNC_E_PROXY_AUTH_REQUIRED : SYNC_E_COMM_FAILED;
}

}  // namespace

// ---------------------------------------------------------------------------
// The worker and the sink.

std::shared_ptr<Engine> Engine::Create() {
  // mu_ is held while the thread starts and workerId_ is set, so the worker's first wait cannot
  // see workerId_ unset. The thread keeps its own shared_ptr, so the engine lives as long as the
  // worker loop.
  std::shared_ptr<Engine> e(new Engine);
  std::lock_guard<std::mutex> g(e->mu_);
  e->worker_ = std::thread([self = e] { self->WorkerLoop(); });
  e->workerId_ = e->worker_.get_id();
  return e;
}

Engine::~Engine() {
  if (worker_.joinable()) worker_.detach();  // only when the last owner was the worker itself
}

// The sink is moved out under the lock so its release happens when these locals go, after the lock
// is dropped. When a sink callback on the worker calls this, the worker cannot join itself and
// detaches instead.
void Engine::Shutdown() {
  com::ComPtr<IDPSynchronizerNotify2> sink;
  com::ComPtr<IUnknown> identity;
  {
    std::lock_guard<std::mutex> g(mu_);
    shutdown_ = true;
    sink = std::move(sink_);
    identity = std::move(sinkIdentity_);
  }
  cv_.notify_all();
  if (std::this_thread::get_id() == workerId_) worker_.detach();
  else if (worker_.joinable()) worker_.join();
}

Engine::Outcome Engine::Result(HRESULT hr) {
  Outcome o;
  o.hr = hr;
  return o;
}

// Refused with E_UNEXPECTED while a job is queued or running, because job_ is only reset by the
// worker after Run, and also after shutdown. The start time is taken here, so Delay counts from
// this call and not from when the worker picks the job up.
HRESULT Engine::Start(const std::string& method, const Behaviour& behaviour, std::function<Outcome()> work) {
  std::lock_guard<std::mutex> g(mu_);
  if (job_ || shutdown_) return E_UNEXPECTED;
  job_ = Job{method, behaviour, std::move(work), win::MonotonicMs()};
  cancel_ = false;
  // Under the lock: the worker cannot run (and a sink cannot release us) before this returns.
  cv_.notify_all();
  return S_OK;
}

void Engine::WorkerLoop() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    // running_ stops the worker from taking up a job_ it is still running.
    cv_.wait(l, [&] { return shutdown_ || (job_ && !running_); });
    if (shutdown_) break;
    running_ = true;
    // The job is copied so its closure runs without mu_, leaving Cancel and the synchronous
    // methods free to take the lock meanwhile.
    Job job = *job_;
    l.unlock();
    Outcome outcome = Run(job);
    job = Job{};  // the work's captures go before the callback
    l.lock();
    // The operation is over before the sink hears of it, so the sink may start the next.
    job_.reset();
    running_ = false;
    cancel_ = false;
    // After shutdown the outcome is dropped and never reaches the sink.
    if (shutdown_) break;
    l.unlock();
    Deliver(outcome);
    outcome = Outcome{};
    l.lock();
  }
  l.unlock();
  CoUninitialize();
}

// Delay waits until startMs plus delayMs and Never waits for cancel or shutdown. Stuck ignores
// cancel and waits only for shutdown. A set result replaces the work but still honours the delay
// and a cancel.
Engine::Outcome Engine::Run(Job& job) {
  switch (job.behaviour.mode) {
    case Mode::Immediate: break;
    case Mode::Delay:
      if (!WaitUntil(job.startMs + job.behaviour.delayMs)) return Result(E_ABORT);
      break;
    case Mode::Never: WaitUntil(UINT64_MAX); return Result(E_ABORT);
    case Mode::Stuck: WaitForShutdown(); return Result(E_ABORT);
  }
  if (Cancelled()) return Result(E_ABORT);
  if (job.behaviour.result) return Result(*job.behaviour.result);
  return job.work();
}

// Returns true when the deadline is reached and false on cancel or shutdown. With UINT64_MAX it
// can only return false.
bool Engine::WaitUntil(std::uint64_t deadline) {
  std::unique_lock<std::mutex> l(mu_);
  // Polled, so that the test clock (which moves without telling anyone) can drive it.
  while (!cancel_ && !shutdown_) {
    if (win::MonotonicMs() >= deadline) return true;
    cv_.wait_for(l, std::chrono::milliseconds(5));
  }
  return false;
}

void Engine::WaitForShutdown() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [this] { return shutdown_; });
}

bool Engine::Cancelled() {
  std::lock_guard<std::mutex> g(mu_);
  return cancel_ || shutdown_;
}

// The sink is copied under the lock and called without it, so it may call back into the engine.
// callbacksInFlight_ lets Unadvise wait for the call to finish.
void Engine::Deliver(const Outcome& o) {
  com::ComPtr<IDPSynchronizerNotify2> sink;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!sink_ || shutdown_) return;
    sink = sink_;
    ++callbacksInFlight_;
  }
  switch (o.kind) {
    case Outcome::Kind::Result: sink->OnResult(o.hr); break;
    case Outcome::Kind::List: sink->OnResultList(o.hr, o.list.Get()); break;
    case Outcome::Kind::Value: sink->OnResultValue(o.hr, o.value); break;
  }
  // The reference is dropped before the count falls, so a waiting Unadvise returns only once this
  // call holds no sink reference.
  sink.Reset();
  {
    std::lock_guard<std::mutex> g(mu_);
    --callbacksInFlight_;
  }
  cv_.notify_all();
}

// Same handoff as Deliver, used for progress events raised on the worker during a folder sync.
void Engine::Event(HRESULT hr) {
  com::ComPtr<IDPSynchronizerNotify2> sink;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!sink_ || shutdown_) return;
    sink = sink_;
    ++callbacksInFlight_;
  }
  sink->OnEvent(hr);
  sink.Reset();
  {
    std::lock_guard<std::mutex> g(mu_);
    --callbacksInFlight_;
  }
  cv_.notify_all();
}

// Only one sink may be advised; a second Advise gets CONNECT_E_ADVISELIMIT. Its IUnknown identity
// is kept so Unadvise can match the same object through any interface pointer. Any query failure
// is reported as E_NOINTERFACE.
HRESULT Engine::Advise(IUnknown* sink) {
  if (!sink) return E_POINTER;
  Behaviour b = BehaviourFor("Advise");
  if (b.immediate) return *b.immediate;
  com::ComPtr<IDPSynchronizerNotify2> notify;
  if (HRESULT hr = sink->QueryInterface(IID_IDPSynchronizerNotify2, notify.PutVoid()); FAILED(hr))
    return hr == E_NOINTERFACE ? hr : E_NOINTERFACE;
  com::ComPtr<IUnknown> identity;
  sink->QueryInterface(IID_IUnknown, identity.PutVoid());
  std::lock_guard<std::mutex> g(mu_);
  if (sink_) return CONNECT_E_ADVISELIMIT;
  sink_ = std::move(notify);
  sinkIdentity_ = std::move(identity);
  return S_OK;
}

HRESULT Engine::Unadvise(IUnknown* sink) {
  if (!sink) return E_POINTER;
  com::ComPtr<IUnknown> identity;
  sink->QueryInterface(IID_IUnknown, identity.PutVoid());
  com::ComPtr<IDPSynchronizerNotify2> old;
  com::ComPtr<IUnknown> oldIdentity;
  {
    std::unique_lock<std::mutex> l(mu_);
    // A null identity, no advised sink or a different object all give CONNECT_E_NOCONNECTION.
    if (!sink_ || !identity || identity.Get() != sinkIdentity_.Get()) return CONNECT_E_NOCONNECTION;
    old = std::move(sink_);
    oldIdentity = std::move(sinkIdentity_);
    // Callbacks already under way finish first (unless this is one of them).
    if (std::this_thread::get_id() != workerId_) cv_.wait(l, [&] { return callbacksInFlight_ == 0; });
  }
  // old and oldIdentity release the sink here, after the lock has been dropped.
  return S_OK;
}

// Returns S_FALSE when nothing is queued. Otherwise it only sets the flag, which the waits and the
// closures check at their next poll.
HRESULT Engine::Cancel() {
  Behaviour b = BehaviourFor("Cancel");
  if (b.immediate) return *b.immediate;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!job_) return S_FALSE;
    cancel_ = true;
  }
  cv_.notify_all();
  return S_OK;
}

// ---------------------------------------------------------------------------
// Accounts.

std::string Engine::MachineId() {
  {
    std::lock_guard<std::mutex> g(mu_);
    // Only a non-empty ID is cached, so a failed lookup is tried again on the next call.
    if (!machineId_.empty()) return machineId_;
  }
  // The computer's identity at the service, kept in the machine's registry.
  const char* subKey = "SOFTWARE\\Cirrova\\DPSynchronizer";
  std::string id;
  HKEY key = nullptr;
  // The key is opened or created with full access under HKEY_LOCAL_MACHINE; any failure gives an
  // empty ID, which callers turn into E_FAIL.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return {};
  char buf[64] = {};
  // One byte is held back from the zeroed buffer, so buf stays terminated even if the stored value
  // lacks a terminator.
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueExA(key, "MachineId", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    id = buf;
  }
  // Any value that is not 32 characters long, whether missing, of another type or edited, is
  // replaced by the new GUID's hex digits without braces or hyphens, which is 32 characters.
  if (id.size() != 32) {
    GUID g;
    id.clear();
    if (CoCreateGuid(&g) == S_OK) {
      for (char c : win::GuidToString(g))
        if (c != '{' && c != '}' && c != '-') id += c;
      // An ID that cannot be stored is discarded, so the machine is never bound under an ID it
      // would not read back.
      if (RegSetValueExA(key, "MachineId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                         static_cast<DWORD>(id.size() + 1)) != ERROR_SUCCESS)
        id.clear();
    }
  }
  RegCloseKey(key);
  std::lock_guard<std::mutex> g(mu_);
  machineId_ = id;
  return id;
}

HRESULT Engine::RegisterGroup(BSTR groupId, BSTR password, BSTR mailAddr) {
  Behaviour b = BehaviourFor("RegisterGroup");
  if (b.immediate) return *b.immediate;
  std::string gid = Text(groupId), pw = Text(password), mail = Text(mailAddr);
  if (!IsValidAccountChars(gid) || !IsValidAccountChars(pw) || !IsValidMailAddress(mail)) return E_INVALIDARG;
  // The closure captures copies, so the strings stay valid while the worker runs it after this
  // returns.
  return Start("RegisterGroup", b, [gid, pw, mail] { return Result(CreateGroup(gid, pw, mail)); });
}

HRESULT Engine::ChangeGroup(BSTR curGroupId, BSTR curPassword, BSTR curMailAddr, BSTR newGroupId, BSTR newPassword,
                            BSTR newMailAddr) {
  Behaviour b = BehaviourFor("ChangeGroup");
  if (b.immediate) return *b.immediate;
  std::string cg = Text(curGroupId), cp = Text(curPassword), cm = Text(curMailAddr);
  std::string ng = Text(newGroupId), np = Text(newPassword), nm = Text(newMailAddr);
  // The current values are only checked for being non-empty here; the new ones must pass full
  // validation.
  if (cg.empty() || cp.empty() || cm.empty() || !IsValidAccountChars(ng) || !IsValidAccountChars(np) ||
      !IsValidMailAddress(nm))
    return E_INVALIDARG;
  return Start("ChangeGroup", b, [=, this] { return DoChangeGroup(cg, cp, cm, ng, np, nm); });
}

Engine::Outcome Engine::DoChangeGroup(const std::string& cg, const std::string& cp, const std::string& cm,
                                      const std::string& ng, const std::string& np, const std::string& nm) {
  HRESULT hr = cloud::ChangeGroup(cg, cp, cm, ng, np, nm);
  if (hr == S_OK) {
    std::lock_guard<std::mutex> g(mu_);
    // The engine's group ID follows the rename only when the engine was logged into the old group.
    if (loggedIn_ && groupId_ == cg) groupId_ = ng;
  }
  return Result(hr);
}

HRESULT Engine::ResetPassword(BSTR groupId) {
  Behaviour b = BehaviourFor("ResetPassword");
  if (b.immediate) return *b.immediate;
  std::string gid = Text(groupId);
  if (!IsValidAccountChars(gid)) return E_INVALIDARG;  // no group can have such an ID
  return Start("ResetPassword", b, [gid] { return Result(cloud::ResetPassword(gid)); });
}

HRESULT Engine::Login(BSTR groupId, BSTR password) {
  Behaviour b = BehaviourFor("Login");
  if (b.immediate) return *b.immediate;
  std::string gid = Text(groupId), pw = Text(password);
  if (!IsValidAccountChars(gid) || !IsValidAccountChars(pw)) return E_INVALIDARG;
  return Start("Login", b, [=, this] { return DoLogin(gid, pw); });
}

// Credentials are checked first. An unbound machine is then bound to the group, while a machine
// bound to another group is refused. Cancel is honoured only before binding, so once binding has
// begun the login completes.
Engine::Outcome Engine::DoLogin(const std::string& gid, const std::string& pw) {
  if (HRESULT hr = CheckCredentials(gid, pw); hr != S_OK) return Result(hr);
  std::string machine = MachineId();
  if (machine.empty()) return Result(E_FAIL);
  std::string bound = MachineGroup(machine);
  if (!bound.empty() && bound != gid) return Result(SYNC_E_ALREADY_IN_GROUP);
  if (Cancelled()) return Result(E_ABORT);
  if (bound.empty() && !BindMachine(machine, gid)) return Result(E_FAIL);
  std::lock_guard<std::mutex> g(mu_);
  loggedIn_ = true;
  groupId_ = gid;
  return Result(S_OK);
}

HRESULT Engine::Logout() {
  Behaviour b = BehaviourFor("Logout");
  if (b.immediate) return *b.immediate;
  // Logout also runs as a job on the worker, so the sink hears of it like any other call.
  return Start("Logout", b, [this] {
    std::lock_guard<std::mutex> g(mu_);
    loggedIn_ = false;
    groupId_.clear();
    return Result(S_OK);
  });
}

HRESULT Engine::LeaveGroup() {
  Behaviour b = BehaviourFor("LeaveGroup");
  if (b.immediate) return *b.immediate;
  return Start("LeaveGroup", b, [this] { return DoLeaveGroup(); });
}

// If the machine cannot be unbound, the login state is left unchanged.
Engine::Outcome Engine::DoLeaveGroup() {
  std::string machine = MachineId();
  if (machine.empty() || !UnbindMachine(machine)) return Result(E_FAIL);
  std::lock_guard<std::mutex> g(mu_);
  loggedIn_ = false;
  groupId_.clear();
  return Result(S_OK);
}

HRESULT Engine::IsLoggedIn(BOOL* loggedIn) {
  Behaviour b = BehaviourFor("IsLoggedIn");
  if (b.immediate) return *b.immediate;
  if (!loggedIn) return E_POINTER;
  std::lock_guard<std::mutex> g(mu_);
  *loggedIn = loggedIn_ ? TRUE : FALSE;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Connection.

HRESULT Engine::SetProxy(LONG servicePort, BSTR proxyServer, LONG proxyPort, BOOL useCredentials, BSTR user,
                         BSTR password) {
  // All fields are filled before validation, but a rejected call returns before proxy_ is touched.
  Behaviour b = BehaviourFor("SetProxy");
  if (b.immediate) return *b.immediate;
  Proxy p;
  p.set = true;
  p.servicePort = servicePort;
  p.server = Text(proxyServer);
  p.port = proxyPort;
  p.credentials = useCredentials != FALSE;
  p.user = Text(user);
  p.password = Text(password);
  if (servicePort != 80 && servicePort != 443) return E_INVALIDARG;
  // The host must be 1 to 255 bytes with no control characters, space or DEL, and the port must be
  // 1 to 65535.
  if (p.server.empty() || p.server.size() > 255 || proxyPort < 1 || proxyPort > 65535) return E_INVALIDARG;
  for (unsigned char c : p.server)
    if (c <= 0x20 || c == 0x7F) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(mu_);
  // Identical settings give S_FALSE, so the caller can tell that nothing changed.
  if (proxy_ == p) return S_FALSE;
  proxy_ = std::move(p);
  return S_OK;
}

HRESULT Engine::ClearProxy() {
  Behaviour b = BehaviourFor("ClearProxy");
  if (b.immediate) return *b.immediate;
  std::lock_guard<std::mutex> g(mu_);
  if (!proxy_.set) return S_FALSE;
  proxy_ = Proxy{};
  return S_OK;
}

HRESULT Engine::TestConnection() {
  Behaviour b = BehaviourFor("TestConnection");
  if (b.immediate) return *b.immediate;
  Proxy p;
  {
    std::lock_guard<std::mutex> g(mu_);
    // The proxy is copied now, so a later SetProxy does not affect a test that is already queued.
    p = proxy_;
  }
  return Start("TestConnection", b, [this, p] { return DoTestConnection(p); });
}

Engine::Outcome Engine::DoTestConnection(const Proxy& p) {
  net::HttpRequest r;
  // HTTPS is used unless a proxy is set with service port 80; with no proxy set, servicePort plays
  // no part.
  bool https = !p.set || p.servicePort != 80;
  r.url = (https ? "https://" : "http://") + net::ServiceLoginHost() + "/proxytest/index.html";
  if (p.set) {
    r.proxy = net::ParseHostPort(p.server, static_cast<int>(p.port));
    // Fails when the proxy cannot be parsed or yields a port other than proxyPort.
    if (!r.proxy || r.proxy->port != static_cast<int>(p.port)) return Result(SYNC_E_COMM_FAILED);
    r.proxyAuth = p.credentials;
    r.proxyUser = p.user;
    r.proxyPassword = p.password;
  }
  r.userAgent = "DPSynchronizer";
  // The request polls this, so Cancel or Shutdown can cut the test short.
  r.cancelled = [this] { return Cancelled(); };
  return Result(TestPageOutcome(r, net::HttpGet(r), p.set));
}

HRESULT Engine::SetWorkFolder(BSTR workFolder) {
  Behaviour b = BehaviourFor("SetWorkFolder");
  if (b.immediate) return *b.immediate;
  std::string path = Text(workFolder);
  if (path.empty()) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(mu_);
  workFolder_ = win::ToNativePath(path);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Devices and notifications.

HRESULT Engine::Needs(LONG folderId) const {
  // The caller must hold mu_. ID 0 checks only the login, while a positive ID also needs that
  // folder to be open. Positive IDs index folders_ directly, so callers check them with
  // SyncFolderName first.
  if (!loggedIn_) return E_UNEXPECTED;
  if (folderId > 0 && folders_[folderId].empty()) return E_UNEXPECTED;
  return S_OK;
}

HRESULT Engine::GetDeviceList() {
  Behaviour b = BehaviourFor("GetDeviceList");
  if (b.immediate) return *b.immediate;
  std::string gid;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (HRESULT hr = Needs(0); hr != S_OK) return hr;
    gid = groupId_;
  }
  return Start("GetDeviceList", b, [this, gid] { return DoGetDeviceList(gid); });
}

// A group whose account cannot be loaded gives E_FAIL; otherwise the Outcome holds the new list
// for OnResultList.
Engine::Outcome Engine::DoGetDeviceList(const std::string& gid) {
  Account a;
  if (!LoadAccount(gid, &a)) return Result(E_FAIL);
  Outcome o;
  o.kind = Outcome::Kind::List;
  o.list.Attach(new DeviceList(ListDevices(gid)));
  return o;
}

HRESULT Engine::DeleteDevices(SAFEARRAY* deviceIds) {
  Behaviour b = BehaviourFor("DeleteDevices");
  if (b.immediate) return *b.immediate;
  if (!deviceIds) return E_POINTER;
  VARTYPE vt = VT_EMPTY;
  LONG lo = 0, hi = -1;
  // Only a one-dimensional BSTR array is accepted. An empty array, whose upper bound is below its
  // lower bound, yields no IDs and still starts a job.
  if (SafeArrayGetDim(deviceIds) != 1 || SafeArrayGetVartype(deviceIds, &vt) != S_OK || vt != VT_BSTR ||
      SafeArrayGetLBound(deviceIds, 1, &lo) != S_OK || SafeArrayGetUBound(deviceIds, 1, &hi) != S_OK)
    return E_INVALIDARG;
  // The caller frees the array as soon as this returns: take copies now.
  std::vector<std::string> ids;
  for (LONG i = lo; i <= hi; ++i) {
    com::Bstr id;
    if (SafeArrayGetElement(deviceIds, &i, id.Put()) != S_OK) return E_INVALIDARG;
    if (!IsValidDeviceId(id.Cp932())) return E_INVALIDARG;
    ids.push_back(id.Cp932());
  }
  std::string gid;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (HRESULT hr = Needs(0); hr != S_OK) return hr;
    gid = groupId_;
  }
  // Stops at the first failure or cancel, and devices removed before that point stay removed.
  return Start("DeleteDevices", b, [this, gid, ids] {
    for (const std::string& id : ids) {
      if (Cancelled()) return Result(E_ABORT);
      if (HRESULT hr = RemoveDevice(gid, id); hr != S_OK) return Result(hr);
    }
    return Result(S_OK);
  });
}

HRESULT Engine::PushNotification(BSTR message) {
  Behaviour b = BehaviourFor("PushNotification");
  if (b.immediate) return *b.immediate;
  // UTF-8 here, unlike the CP932 account strings.
  std::string text = com::BstrToUtf8(message);
  if (text.empty()) return E_INVALIDARG;
  std::string gid;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (HRESULT hr = Needs(0); hr != S_OK) return hr;
    gid = groupId_;
  }
  return Start("PushNotification", b, [gid, text] {
    std::vector<std::string> ids;
    // Sent to every device in the group when the job runs, not when it was queued.
    for (const Device& d : ListDevices(gid)) ids.push_back(d.id);
    return Result(AddNotification(gid, text, ids));
  });
}

// ---------------------------------------------------------------------------
// Folders.

FolderPair Engine::PairFor(LONG folderId) const {
  // The caller must hold mu_; this pairs the local path with the group's store folder joined with
  // the folder name.
  return FolderPair{folders_[folderId], GroupFolder(groupId_) + "/" + SyncFolderName(folderId)};
}

HRESULT Engine::OpenSyncFolder(LONG folderId, BSTR localPath) {
  Behaviour b = BehaviourFor("OpenSyncFolder");
  if (b.immediate) return *b.immediate;
  std::string path = Text(localPath);
  if (!SyncFolderName(folderId) || path.empty()) return E_INVALIDARG;
  // Trailing slashes are dropped, keeping a lone "/", so the same folder given with or without one
  // compares equal and gets S_FALSE.
  std::string native = win::ToNativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::lock_guard<std::mutex> g(mu_);
  if (HRESULT hr = Needs(0); hr != S_OK) return hr;
  // A folder that cannot be opened now is refused with ERROR_PATH_NOT_FOUND.
  if (!OpenFolder(native).Valid()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  if (folders_[folderId] == native) return S_FALSE;
  folders_[folderId] = native;
  return S_OK;
}

HRESULT Engine::CloseSyncFolder(LONG folderId) {
  Behaviour b = BehaviourFor("CloseSyncFolder");
  if (b.immediate) return *b.immediate;
  if (!SyncFolderName(folderId)) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(mu_);
  if (folders_[folderId].empty()) return S_FALSE;
  folders_[folderId].clear();
  return S_OK;
}

HRESULT Engine::SaveFile(LONG folderId, BSTR name) { return ChangeItem("SaveFile", folderId, name, UploadItem); }

HRESULT Engine::DeleteFile(LONG folderId, BSTR name) { return ChangeItem("DeleteFile", folderId, name, DeleteItem); }

// Runs synchronously on the caller's thread and is refused with E_UNEXPECTED while a job is queued
// or running. folderMu_ serializes loading the base map, applying the change and saving it.
HRESULT Engine::ChangeItem(const char* method, LONG folderId, BSTR name, ItemChange change) {
  Behaviour b = BehaviourFor(method);
  if (b.immediate) return *b.immediate;
  if (!SyncFolderName(folderId)) return E_INVALIDARG;
  // A name, not a path: its on-disk form is found in the folder itself.
  std::string item = win::Cp932ToUtf8(Text(name));
  FolderPair pair;
  std::string gid, work;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (HRESULT hr = Needs(folderId); hr != S_OK) return hr;
    if (job_) return E_UNEXPECTED;
    pair = PairFor(folderId);
    gid = groupId_;
    work = workFolder_;
  }
  std::lock_guard<std::mutex> f(folderMu_);
  BaseMap base = bases_.Load(work, gid, SyncFolderName(folderId));
  HRESULT hr = change(pair, item, &base);
  // The base map is saved whatever the change returned, so any updates made before a failure are
  // kept.
  bases_.Save(work, gid, SyncFolderName(folderId), base);
  return hr;
}

HRESULT Engine::SyncFolder(LONG folderId) {
  Behaviour b = BehaviourFor("SyncFolder");
  if (b.immediate) return *b.immediate;
  if (!SyncFolderName(folderId)) return E_INVALIDARG;
  FolderPair pair;
  std::string gid, work;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (HRESULT hr = Needs(folderId); hr != S_OK) return hr;
    pair = PairFor(folderId);
    gid = groupId_;
    work = workFolder_;
  }
  return Start("SyncFolder", b, [this, folderId, pair, gid, work] {
    // The same mutex as ChangeItem, so a folder's base map is never loaded and saved by both at
    // once.
    std::lock_guard<std::mutex> f(folderMu_);
    BaseMap base = bases_.Load(work, gid, SyncFolderName(folderId));
    SyncOutcome r = ReconcileFolder(
        pair, &base, [this] { return Cancelled(); }, [this] { Event(S_OK); });
    bases_.Save(work, gid, SyncFolderName(folderId), base);
    // A failure is delivered as a plain result; on success the change count goes out through
    // OnResultValue with r.hr.
    if (FAILED(r.hr)) return Result(r.hr);
    Outcome o;
    o.kind = Outcome::Kind::Value;
    o.hr = r.hr;
    o.value = r.changes;
    return o;
  });
}

}  // namespace cloud
