// The classes and the interface of the test component library.
#pragma once

#include "platform/com/unknown.h"

// Served: objects implement ITestThing.
inline constexpr CLSID CLSID_TestThing = {0x1b0c5e2a, 0x4c1d, 0x4e53, {0x9a, 0x61, 0x2f, 0x3d, 0x70, 0x11, 0x52, 0x01}};
// The factory entry refuses this class.
inline constexpr CLSID CLSID_TestRefused = {0x1b0c5e2a, 0x4c1d, 0x4e53, {0x9a, 0x61, 0x2f, 0x3d, 0x70, 0x11, 0x52, 0x02}};
// The entry gives a factory whose CreateInstance fails with E_OUTOFMEMORY.
inline constexpr CLSID CLSID_TestBrokenFactory = {0x1b0c5e2a, 0x4c1d, 0x4e53, {0x9a, 0x61, 0x2f, 0x3d, 0x70, 0x11, 0x52, 0x03}};
inline constexpr IID IID_ITestThing = {0x1b0c5e2a, 0x4c1d, 0x4e53, {0x9a, 0x61, 0x2f, 0x3d, 0x70, 0x11, 0x52, 0x10}};

struct ITestThing : IUnknown {
  virtual LONG Twice(LONG v) = 0;
  // Objects of the class alive in the library.
  virtual LONG Alive() = 0;

 protected:
  ~ITestThing() = default;
};
