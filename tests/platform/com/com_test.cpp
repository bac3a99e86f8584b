/*
 * Tests the platform's COM layer: BSTR allocation and conversion between UTF-16, CP932 and UTF-8,
 * one-dimensional BSTR safe arrays, and per-thread initialisation counts. It also covers object
 * creation through an in-process server library registered under a class id. The Creation fixture
 * initialises the multithreaded mode for each test and registers servers, and each creation test
 * checks both the HRESULT and that a failed call clears the output pointer.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/com.h"
#include "platform/win/codepage.h"
#include "platform/win/guid.h"
#include "platform/win/registry.h"
#include "tests/platform/com/test_server.h"
#include "tests/support/built_file.h"
#include "tests/support/test_support.h"

namespace {

TEST(Bstr, LengthsConversionsAndNull) {
  // Three UTF-16 units give length 3 and byte length 6, followed by a terminator that neither
  // length counts.
  const char16_t text[] = u"ab\u30bd";
  BSTR s = SysAllocString(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  // Embedded NULs count; a null source gives zeros.
  BSTR z = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(z), 3u);
  EXPECT_EQ(com::BstrToUtf16(z), std::u16string(u"a\0b", 3));
  SysFreeString(z);
  // With a null source, both units and the terminator are zero.
  BSTR zeros = SysAllocStringLen(nullptr, 2);
  EXPECT_EQ(zeros[0] | zeros[1] | zeros[2], 0);
  SysFreeString(zeros);

  // A null BSTR is the empty string.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(com::BstrToCp932(nullptr), "");
  SysFreeString(nullptr);

  // CP932 (narrow literals are CP932 here) and UTF-8, both ways.
  com::Bstr j = com::Bstr::FromCp932("新着FAXがあります。");
  EXPECT_EQ(j.Length(), 11u);
  EXPECT_EQ(j.Get()[0], 0x65B0);
  EXPECT_EQ(j.Cp932(), "新着FAXがあります。");
  EXPECT_EQ(j.Utf8(), win::Cp932ToUtf8("新着FAXがあります。"));
  com::Bstr u = com::Bstr::FromUtf8("\xE3\x82\xBD");
  EXPECT_EQ(u.Cp932(), "ソ");
  // An empty source still gives a non-null BSTR of length 0, unlike a null source.
  com::Bstr empty = com::Bstr::FromCp932("");
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(empty.Length(), 0u);
}

TEST(SafeArray, OneDimensionOfBstrs) {
  // Two BSTRs from lower bound 0 give upper bound 1; dimension 2 does not exist.
  SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  LONG lo = -1, hi = -1;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lo), DISP_E_BADINDEX);

  // Put stores a copy: the caller frees its own string at once.
  {
    com::Bstr id = com::Bstr::FromCp932("device-1");
    LONG i = 0;
    EXPECT_EQ(SafeArrayPutElement(a, &i, id.Get()), S_OK);
    i = 2;
    // Index 2 is past the upper bound.
    EXPECT_EQ(SafeArrayPutElement(a, &i, id.Get()), DISP_E_BADINDEX);
  }
  LONG i = 0;
  com::Bstr got;
  EXPECT_EQ(SafeArrayGetElement(a, &i, got.Put()), S_OK);
  EXPECT_EQ(got.Cp932(), "device-1");
  i = 1;
  EXPECT_EQ(SafeArrayGetElement(a, &i, got.Put()), S_OK);
  // Element 1 was never set, so it reads back as null.
  EXPECT_EQ(got.Get(), nullptr);

  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(a, &data), S_OK);
  EXPECT_EQ(com::BstrToCp932(static_cast<BSTR*>(data)[0]), "device-1");
  // Destroying fails while the data is accessed and succeeds once access is released.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);  // frees the stored copy (the sanitizer build checks)

  SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
  // Only one-dimensional BSTR arrays are supported: two dimensions or another element type give
  // null, and destroying null is invalid.
  EXPECT_EQ(SafeArrayCreate(VT_BSTR, 2, two), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), E_INVALIDARG);
}

TEST(ComInit, CountedPerThreadWithOneMode) {
  EXPECT_FALSE(com::IsInitialized());
  // A non-null reserved argument is refused.
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // A repeat in the same mode returns S_FALSE yet counts, so two CoUninitialize calls are needed
  // below; the request for the other mode fails and adds no count.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  bool other = true;
  // Initialisation on this thread is not seen by another thread.
  std::thread([&] { other = com::IsInitialized(); }).join();
  EXPECT_FALSE(other);
  CoUninitialize();
  EXPECT_TRUE(com::IsInitialized());
  CoUninitialize();
  EXPECT_FALSE(com::IsInitialized());
  CoUninitialize();  // one too many does no harm
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

class Creation : public ::testing::Test {
 protected:
  // Each test runs with the multithreaded mode initialised on its thread and uninitialised
  // afterwards.
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
  void Register(REFCLSID clsid, const std::string& path) {
    ASSERT_EQ(com::RegisterInprocServer(clsid, path, "test"), S_OK);
  }
  HRESULT Create(REFCLSID clsid, void** out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, out);
  }
  kdwtest::TempDir dir_;
  // dir_ is declared before root_, so it is initialised first and its path exists when root_ takes
  // it.
  kdwtest::EnvScope root_{"KDW_ROOT", dir_.path()};
};

TEST_F(Creation, ByClassIdThroughTheRegisteredLibrary) {
  Register(CLSID_TestThing, kdwtest::BuiltFile(KDW_TEST_SERVER));
  EXPECT_EQ(com::RegisteredServerPath(CLSID_TestThing), kdwtest::BuiltFile(KDW_TEST_SERVER));
  com::ComPtr<ITestThing> thing;
  ASSERT_EQ(Create(CLSID_TestThing, thing.PutVoid()), S_OK);
  // Twice doubles its argument, and Alive reports the live objects, here 1.
  EXPECT_EQ(thing->Twice(21), 42);
  EXPECT_EQ(thing->Alive(), 1);

  // Interface query: a known id adds a reference, an unknown one gives null.
  com::ComPtr<IUnknown> unk;
  EXPECT_EQ(thing.As(IID_IUnknown, &unk), S_OK);
  com::ComPtr<IUnknown> none;
  // An unknown interface gives E_NOINTERFACE with an empty pointer; a null output gives E_POINTER.
  EXPECT_EQ(thing.As(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_EQ(thing->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  unk.Reset();
  // The copy holds its own reference, so the object outlives thing.Reset().
  com::ComPtr<ITestThing> copy = thing;
  thing.Reset();
  EXPECT_EQ(copy->Alive(), 1);
  ITestThing* raw = copy.Detach();
  // Release on the detached pointer returns 0, so it held the last reference.
  EXPECT_EQ(raw->Release(), 0u);

  // The library stays loaded; a new object is counted from zero again.
  ASSERT_EQ(Create(CLSID_TestThing, thing.PutVoid()), S_OK);
  EXPECT_EQ(thing->Alive(), 1);

  // p starts non-null so the test can see that a failed creation clears it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Passing an outer object asks for aggregation, which the class refuses.
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, thing.Get(), CLSCTX_INPROC_SERVER, IID_ITestThing, &p),
            CLASS_E_NOAGGREGATION);
}

// Registers one class for each way creation can fail and checks each HRESULT and the cleared
// output.
TEST_F(Creation, EachFailureHasItsOwnResult) {
  const std::string garbage = dir_ / "garbage.so";
  ASSERT_TRUE(kdwtest::WriteFileBytes(garbage, "not a library"));
  const CLSID missing = {0x2c, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
  const CLSID absent = {0x2c, 1, 1, {1, 1, 1, 1, 1, 1, 1, 2}};
  const CLSID bad = {0x2c, 1, 1, {1, 1, 1, 1, 1, 1, 1, 3}};
  const CLSID relative = {0x2c, 1, 1, {1, 1, 1, 1, 1, 1, 1, 4}};
  const CLSID noEntry = {0x2c, 1, 1, {1, 1, 1, 1, 1, 1, 1, 5}};
  Register(absent, dir_ / "absent.so");
  Register(bad, garbage);
  // A bare library name is not an absolute path and is reported as not found.
  Register(relative, "libkdw_test_com_server.so");
  Register(noEntry, kdwtest::BuiltFile(KDW_TEST_NOENTRY));
  Register(CLSID_TestRefused, kdwtest::BuiltFile(KDW_TEST_SERVER));
  Register(CLSID_TestBrokenFactory, kdwtest::BuiltFile(KDW_TEST_SERVER));
  // A registration without its server key is no registration.
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ("CLSID\\" + win::GuidToString(missing)).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);

  struct Case {
    const char* what;
    const CLSID* clsid;
    HRESULT expected;
  } cases[] = {
      {"no registration", &missing, REGDB_E_CLASSNOTREG},
      {"library missing", &absent, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"not a library", &bad, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
      {"path not absolute", &relative, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"no factory entry", &noEntry, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
      {"entry refuses the class", &CLSID_TestRefused, CLASS_E_CLASSNOTAVAILABLE},
      {"factory fails", &CLSID_TestBrokenFactory, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(Create(*c.clsid, &p), c.expected) << c.what;
    EXPECT_EQ(p, nullptr) << c.what;
  }

  // Only in-process servers exist here; and the thread must be initialised.
  Register(CLSID_TestThing, kdwtest::BuiltFile(KDW_TEST_SERVER));
  void* p = nullptr;
  // A local-server context finds no registration, even for a registered class.
  EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestThing, &p), REGDB_E_CLASSNOTREG);
  HRESULT other = S_OK;
  // The new thread never initialised COM, so creation there fails.
  std::thread([&] {
    void* q = nullptr;
    other = CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, IID_ITestThing, &q);
  }).join();
  EXPECT_EQ(other, CO_E_NOTINITIALIZED);
}

}  // namespace
