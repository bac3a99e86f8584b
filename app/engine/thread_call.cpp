#include "app/engine/thread_call.h"

#include "platform/win/window.h"

namespace {

constexpr UINT kRunMessage = WM_APP + 1;

LRESULT RunProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message != kRunMessage) return 0;
  (*reinterpret_cast<const std::function<void()>*>(lParam))();
  return 1;
}

}  // namespace

// A child target: never found by window lookup nor published to other processes.
CThreadCall::CThreadCall() : m_hTarget(CreateWindowTargetExA(WS_CHILD, "KdwThreadCall", nullptr, &RunProc, nullptr)) {}

CThreadCall::~CThreadCall() {
  if (m_hTarget) DestroyWindow(m_hTarget);
}

bool CThreadCall::Run(const std::function<void()>& fn) const {
  if (!m_hTarget) return false;
  return SendMessageA(m_hTarget, kRunMessage, 0, reinterpret_cast<LPARAM>(&fn)) == 1;
}
