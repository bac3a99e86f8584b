/*
 * Implements the notification sink. CallbackScope counts each component callback while it stores
 * what it carries and posts one message, built from the HRESULT, the operation code and the
 * request token, to the current target. BeginRequest saves the current target and installs a new
 * one with a fresh token. An outcome spends that token, EndRequest spends it without posting, and
 * RefuseRequest restores the saved target, reposting an outcome that slipped in. WaitForCallbacks
 * blocks until the callback count falls to zero.
 */
#include "app/engine/sync_notify.h"

#include "app/engine/app_messages.h"
#include "platform/com/bstr.h"
#include "platform/win/window.h"

namespace {
// Shared by every sink; BeginRequest skips 0 when the counter wraps around.
std::atomic<UINT> g_nextToken{0};
}  // namespace

// Counts a callback while it runs, so that the release can wait for it.
struct CSynchronizerNotify::CallbackScope {
  explicit CallbackScope(CSynchronizerNotify* s) : sink(s) {
    std::lock_guard<std::mutex> g(sink->m_lock);
    ++sink->m_nCallbacks;
  }
  ~CallbackScope() {
    {
      std::lock_guard<std::mutex> g(sink->m_lock);
      --sink->m_nCallbacks;
    }
    // Notified after the lock is released, so a waiter wakes into a free mutex.
    sink->m_idle.notify_all();
  }
  CSynchronizerNotify* sink;
};

CSynchronizerNotify::CSynchronizerNotify() : m_uMessage(WM_SYNC_NOTIFY) {}

CSynchronizerNotify::~CSynchronizerNotify() {
  // Drops the reference held on the last result object.
  if (m_pResult) m_pResult->Release();
}

HRESULT CSynchronizerNotify::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  const com::InterfaceEntry table[] = {{&IID_IUnknown, this}, {&IID_IDPSynchronizerNotify2, this}};
  return com::QueryFromTable(iid, object, table);
}

ULONG CSynchronizerNotify::AddRef() { return m_cRef.Add(); }

ULONG CSynchronizerNotify::Release() {
  ULONG n = m_cRef.Drop();
  if (n == 0) delete this;
  return n;
}

void CSynchronizerNotify::PostTo(const Target& to, HRESULT hr, int operation) {
  // Puts the token in the upper 32 bits and the operation in the lower: token 5 with operation 3
  // gives 0x0000000500000003. The token survives only where LPARAM is 64 bits wide.
  LPARAM lParam = static_cast<LPARAM>((static_cast<std::uint64_t>(to.token) << 32) |
                                      static_cast<std::uint32_t>(operation));
  // Nothing is posted while no window is set.
  if (to.window) PostMessageA(to.window, to.message, static_cast<WPARAM>(static_cast<std::uint32_t>(hr)), lParam);
}

HRESULT CSynchronizerNotify::Post(HRESULT hr, bool event) {
  Target to;
  int operation = SYNCOP_EVENT;
  {
    // Read under m_targetLock, so window, message and token all come from one target even while
    // BeginRequest or RefuseRequest changes it.
    std::lock_guard<std::mutex> g(m_targetLock);
    to.window = m_hWnd.load();
    to.message = m_uMessage.load();
    if (event) {
      to.token = m_uToken.load();
    } else {
      // An outcome spends the token: whatever follows for the same request is stray.
      to.token = m_uToken.exchange(0);
      operation = m_nOperation.load();
      // Remembered so that RefuseRequest can repost this outcome to the earlier request.
      m_uLastOutcomeToken = to.token;
      m_hrLastOutcome = hr;
    }
  }
  PostTo(to, hr, operation);
  return S_OK;
}

HRESULT CSynchronizerNotify::OnResult(HRESULT hr) {
  CallbackScope scope(this);
  return Post(hr, false);
}

HRESULT CSynchronizerNotify::OnResultObject(HRESULT hr, IUnknown* object) {
  CallbackScope scope(this);
  IUnknown* old = nullptr;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // The same object again is neither referenced nor released; a null object releases the old
    // one.
    if (object != m_pResult) {
      if (object) object->AddRef();
      old = m_pResult;
      m_pResult = object;
    }
  }
  // Released outside the lock, since a COM Release can run arbitrary code.
  if (old) old->Release();
  return Post(hr, false);
}

HRESULT CSynchronizerNotify::OnEvent(HRESULT hr) {
  CallbackScope scope(this);
  return Post(hr, true);
}

HRESULT CSynchronizerNotify::OnResultList(HRESULT hr, IUnknown* list) {
  CallbackScope scope(this);
  // Devices are read only while the current operation is the device-list fetch.
  if (m_nOperation.load() == SYNCOP_DEVICE_LIST && list) {
    com::ComPtr<IDPDeviceList> devices;
    ULONG count = 0;
    if (list->QueryInterface(IID_IDPDeviceList, devices.PutVoid()) == S_OK && devices &&
        devices->GetCount(&count) == S_OK) {
      // Built here and published whole, so a reader never sees half a list.
      std::vector<CDeviceInfo> read;
      for (ULONG i = 0; i < count; ++i) {
        com::Bstr id, name;
        // A device whose id or name cannot be read is skipped.
        if (devices->GetId(i, id.Put()) == S_OK && devices->GetName(i, name.Put()) == S_OK)
          read.push_back({id.Cp932(), name.Cp932()});
      }
      {
        std::lock_guard<std::mutex> g(m_lock);
        // Appended, not replaced, so callers clear the list before a fetch.
        m_devices.insert(m_devices.end(), read.begin(), read.end());
      }
      m_bDeviceListReceived = true;
    }
  }
  return Post(hr, false);
}

HRESULT CSynchronizerNotify::OnResultValue(HRESULT hr, LONG value) {
  CallbackScope scope(this);
  m_nValue = value;
  return Post(hr, false);
}

void CSynchronizerNotify::SetWindow(HWND window) { m_hWnd = window; }
void CSynchronizerNotify::SetMessage(UINT message) { m_uMessage = message; }
void CSynchronizerNotify::SetOperation(int operation) { m_nOperation = operation; }

UINT CSynchronizerNotify::BeginRequest(HWND window, UINT message, int operation) {
  UINT token = ++g_nextToken;
  // Zero is skipped on wrap-around, so a real token is never 0, the value that means spent.
  if (token == 0) token = ++g_nextToken;
  std::lock_guard<std::mutex> g(m_targetLock);
  m_previous = Target{m_hWnd.load(), m_uMessage.load(), m_nOperation.load(), m_uToken.load()};
  m_hWnd = window;
  m_uMessage = message;
  m_nOperation = operation;
  m_uToken = token;
  return token;
}

void CSynchronizerNotify::EndRequest() { m_uToken = 0; }

void CSynchronizerNotify::RefuseRequest(UINT token) {
  if (token == 0) return;
  Target owner;
  bool repost = false;
  HRESULT hr = S_OK;
  {
    std::lock_guard<std::mutex> g(m_targetLock);
    UINT now = m_uToken.load();
    // Posted under the refused token: it was the earlier request's outcome.
    bool taken = now == 0 && m_uLastOutcomeToken == token;
    // Acts only if token is still current or, already spent, was the last outcome posted;
    // otherwise a later request owns the sink.
    if (now != token && !taken) return;
    owner = m_previous;
    m_hWnd = owner.window;
    m_uMessage = owner.message;
    m_nOperation = owner.operation;
    // If an outcome was posted under the refused token, it belonged to the earlier request: it is
    // reposted to the earlier target with its token, and that token is counted as spent.
    if (taken && owner.token != 0) {
      repost = true;
      hr = m_hrLastOutcome;
      m_uToken = 0;
      m_uLastOutcomeToken = owner.token;
    } else {
      // Otherwise the earlier token comes back, so the earlier operation's outcome still reaches
      // its owner.
      m_uToken = owner.token;
    }
    m_previous = Target{};
  }
  if (repost) PostTo(owner, hr, owner.operation);
}

void CSynchronizerNotify::ClearDeviceList() {
  std::lock_guard<std::mutex> g(m_lock);
  m_devices.clear();
}

std::vector<CDeviceInfo> CSynchronizerNotify::Devices() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_devices;
}

void CSynchronizerNotify::WaitForCallbacks() {
  std::unique_lock<std::mutex> l(m_lock);
  // Blocks on m_idle until the callback count is zero; returns at once when no callback is
  // running.
  m_idle.wait(l, [this] { return m_nCallbacks == 0; });
}
