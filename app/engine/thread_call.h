// Runs functions on one thread for others, waiting for them: the building block
// of blocking view calls (main_view.h) without a toolkit. GUI-free.
#pragma once

#include <functional>

#include "platform/win/types.h"

class CThreadCall {
 public:
  // The calls will run on the constructing thread, inside its message pump.
  CThreadCall();
  // Owner thread only.
  ~CThreadCall();
  CThreadCall(const CThreadCall&) = delete;
  CThreadCall& operator=(const CThreadCall&) = delete;

  // Runs fn on the owner thread and returns when it has run (at once when called
  // there). While waiting the caller handles sends for its own thread, so two
  // threads calling each other do not deadlock. False when the owner thread is
  // gone or its target was destroyed before fn ran.
  bool Run(const std::function<void()>& fn) const;

 private:
  HWND m_hTarget = nullptr;
};
