// Shared by the window tests: the test application object, a modal script that
// fails the test on anything it does not expect, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/afx.h"
#include "platform/ui/testing.h"

namespace uitest {

// Runs the modal loop machinery for a while (posted messages, timers, paints).
inline void Pump(int ms) {
  ui::PumpUntil([] { return false; }, ms);
}

// The CWnd of a control of a window, or fails the test.
inline CWnd* Item(CWnd* parent, int id) {
  CWnd* w = parent->GetDlgItem(id);
  EXPECT_NE(w, nullptr) << "control " << id;
  return w;
}

// A script that answers every message box with the given button and lets
// every dialog run; menus get no choice.
inline std::function<int(const ui::ModalEvent&)> AnswerBoxes(int button) {
  return [button](const ui::ModalEvent& e) { return e.kind == ui::ModalEvent::Kind::MessageBox ? button : 0; };
}

}  // namespace uitest
