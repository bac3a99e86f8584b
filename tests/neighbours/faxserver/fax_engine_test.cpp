// The real fax engine program on a root of its own: jobs of the send queue come
// back as send-result files, images dropped in its incoming folder as receptions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "faxapi/kdw_drv.h"
#include "faxapi/kdw_env.h"
#include "faxapi/kdw_ssio.h"
#include "faxserver/fax_engine.h"
#include "faxserver/phone_book.h"
#include "foundation/darray.h"
#include "platform/win/handle.h"
#include "platform/win/process.h"
#include "platform/win/synch.h"
#include "platform/win/window.h"
#include "tests/faxserver/jobs/fax_root_fixture.h"
#include "tests/support/built_file.h"
#include "tests/support/processes.h"
#include "tests/support/test_support.h"

namespace {

using kdwtest::FaxRoot;
namespace fs = std::filesystem;

// Waits (on the real clock, bounded) until done() holds.
template <class F>
bool Eventually(F done) {
  // At most 600 checks with 50 ms sleeps between them, about 30 seconds; a false return lets the
  // caller's assertion report the timeout.
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Each page is 16 by 16 one-bit pixels, uncompressed, every row two 0xAA bytes. The tags are set
// again for each page because libtiff starts each new directory without them, and each
// TIFFWriteDirectory call closes one page.
void WriteTiff(const std::string& nativePath, int pages) {
  TIFF* t = TIFFOpen(nativePath.c_str(), "w");
  ASSERT_NE(t, nullptr);
  std::vector<unsigned char> row(2, 0xAA);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < 16; ++y) TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

class Engine : public ::testing::Test {
 protected:
  // The settings go in before the engine starts: sends take 100 ms, the engine polls every 50 ms,
  // and numbers ending in 9999 fail with code 3, as the sending test checks.
  void SetUp() override {
    KdwEnvWriteString("Engine", "SendDelayMs", "100");
    KdwEnvWriteString("Engine", "PollMs", "50");
    KdwEnvWriteString("Engine", "FailSuffix", "9999");
    KdwEnvWriteString("Engine", "FailCode", "3");
    ASSERT_EQ(EnsureFaxEngine(""), 1);
    // A window of this class is what the tests take as a running engine, both here and after every
    // quit.
    ASSERT_NE(FindWindowA("CLS_FAX32_ofKD16", nullptr), nullptr);
  }
  void TearDown() override {
    // Told to quit by its command-line switch, which asks the running engine.
    std::string exe = root_.Sys("faxserver/program/KDWFAX32.EXE");
    // The command line sits in a writable array because CreateProcessA may change the buffer it is
    // given.
    char cmd[] = "KDWFAX32.EXE /quit";
    PROCESS_INFORMATION pi{};
    // Runs the engine program with /quit, detached, and waits up to 30 seconds for that process to
    // exit.
    ASSERT_TRUE(CreateProcessA(exe.c_str(), cmd, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, nullptr, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(Eventually([] { return FindWindowA("CLS_FAX32_ofKD16", nullptr) == nullptr; }));
    // Whatever of it did not go when asked goes now: no engine outlives its test.
    kdwtest::KillProgramsRunning(root_.path() + "/faxserver/program/KDWFAX32.EXE");
  }

  // The document path is faxserver/spool/<folder>.KDD in the root's Sys form, and the request
  // folder is folder itself; the tests find each job's result by that folder.
  void QueueJob(const char* number, const char* folder) {
    ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
    char id[19];
    KdwDrvMakeJobId(83, id, sizeof id);
    KdwDrvBeginSendQueueUpdate();
    FaxJobRecord r = FaxJobRecord::ForRead();
    r.SetJobId(id);
    r.SetJobOptions(FaxJobRecord::kJobOptionsBuilt);
    r.SetDocumentPath(root_.Sys(std::string("faxserver/spool/") + folder + ".KDD").c_str());
    r.SetSenderName("Cirrova");
    r.SetDestination(number);
    r.SetRequestFolder(folder);
    r.SetOriginTag("CRV:");
    KdwDrvAddSendJob(0xFFFF, &r);
    KdwDrvEndSendQueueUpdate();
    KdwDrvCloseSendQueue(0);
  }

  // The root is built with the engine program, which then lies at faxserver/program/KDWFAX32.EXE.
  FaxRoot root_{kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH)};
};

TEST_F(Engine, SendsQueuedJobsAndLeavesTheirResults) {
  QueueJob("0312345678", "req-ok");
  QueueJob("0312349999", "req-ng");
  std::string results = root_.path() + "/faxserver/result";
  auto count = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(results))
      if (e.path().extension() == ".res") ++n;
    return n;
  };
  // One .res file comes back for each of the two jobs.
  ASSERT_TRUE(Eventually([&] { return count() == 2; }));
  FaxJobRecord r = FaxJobRecord::ForRead();
  // Once both have been sent, the first read of the queue reports the end.
  EXPECT_TRUE(Eventually([&] { return KdwDrvReadSendQueueEntry(0, &r) == -15; }));

  int seen = 0;
  for (const auto& e : fs::directory_iterator(results)) {
    std::string sys = root_.Sys("faxserver/result/" + e.path().filename().string());
    SendResultDocument doc{};
    int status;
    ASSERT_NE(KdwSSIoOpenResultFile(&doc, sys.c_str(), &status, 0), 0);
    ASSERT_EQ(doc.Rows()->nCount, 1);
    const SendResultRow* row;
    // The row array holds pointers, so the pointer itself is copied out of the element.
    std::memcpy(&row, DArrayGetAt(doc.Rows(), 0), sizeof row);
    std::string folder = SendResultRowField(row, SENDRESULT_FIELD_REQUEST_FOLDER);
    std::string code = SendResultRowField(row, SENDRESULT_FIELD_RESULT_CODE);
    std::string number = SendResultRowField(row, SENDRESULT_FIELD_FAX_NUMBER);
    std::string time = SendResultRowField(row, SENDRESULT_FIELD_TIME);
    // The time field is 14 digits and nothing else.
    EXPECT_EQ(time.size(), 14u);
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);
    if (folder == "req-ok") {
      EXPECT_EQ(number, "0312345678");
      EXPECT_EQ(code, "0");
      ++seen;
    } else if (folder == "req-ng") {
      EXPECT_EQ(number, "0312349999");
      // 0312349999 ends in 9999, the FailSuffix set up, so its result code is the FailCode 3; the
      // other number gets 0.
      EXPECT_EQ(code, "3");
      ++seen;
    }
    FaxJobRecord job = FaxJobRecord::Zeroed();
    // A job record rebuilt from the row carries the row's request folder.
    KdwSSIoMakeJobRecord(row, &job, 0);
    EXPECT_EQ(job.RequestFolder(), folder);
    KdwSSIoCloseResultFile(&doc, 0, &status, 0);
  }
  EXPECT_EQ(seen, 2);
}

// A sent job's document stays while its result waits to be taken (the manager
// copies it for the history then) and goes once the result file has gone; a
// document outside the spool is never the engine's to delete.
TEST_F(Engine, ASentJobsDocumentGoesOnceItsResultIsTaken) {
  const std::string spool = root_.path() + "/faxserver/spool", results = root_.path() + "/faxserver/result";
  ASSERT_TRUE(kdwtest::WriteFileBytes(spool + "/req-a.KDD", "document"));
  QueueJob("0312345678", "req-a");
  FaxJobRecord elsewhere = FaxJobRecord::ForRead();
  ASSERT_TRUE(kdwtest::WriteFileBytes(root_.path() + "/mine.KDD", "not the engine's"));
  // A result belongs to a folder when its text holds that folder between two tabs.
  auto resultOf = [&](const std::string& folder) {
    for (const auto& e : fs::directory_iterator(results)) {
      const std::string text = kdwtest::ReadFileBytes(e.path().string());
      if (e.path().extension() == ".res" && text.find("\t" + folder + "\t") != std::string::npos) return e.path().string();
    }
    return std::string();
  };
  fs::create_directories(results);
  ASSERT_TRUE(Eventually([&] { return !resultOf("req-a").empty(); }));
  // 300 ms is six polls at 50 ms, time enough for the document to have gone if it were going to.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several polls
  EXPECT_TRUE(fs::exists(spool + "/req-a.KDD")) << "kept while its result waits";
  // Removing the result file stands for the manager taking it.
  fs::remove(resultOf("req-a"));
  EXPECT_TRUE(Eventually([&] { return !fs::exists(spool + "/req-a.KDD"); }));

  // One named outside the spool.
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  KdwDrvBeginSendQueueUpdate();
  elsewhere.SetJobId("J-elsewhere");
  elsewhere.SetDocumentPath(root_.Sys("mine.KDD").c_str());
  elsewhere.SetDestination("0312345678");
  elsewhere.SetRequestFolder("req-b");
  KdwDrvAddSendJob(0xFFFF, &elsewhere);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);
  ASSERT_TRUE(Eventually([&] { return !resultOf("req-b").empty(); }));
  fs::remove(resultOf("req-b"));
  ASSERT_TRUE(kdwtest::WriteFileBytes(spool + "/req-c.KDD", "document"));
  // req-c is queued only after req-b's result is gone, so once req-c's document has been deleted
  // the engine has had its chance to delete mine.KDD too, and its survival is not down to timing.
  QueueJob("0312345678", "req-c");
  ASSERT_TRUE(Eventually([&] { return !resultOf("req-c").empty(); }));
  fs::remove(resultOf("req-c"));
  EXPECT_TRUE(Eventually([&] { return !fs::exists(spool + "/req-c.KDD"); }));
  EXPECT_TRUE(fs::exists(root_.path() + "/mine.KDD"));
}

// An engine may take a job out of its queue while it dials: set so, the
// queue is empty long before the result is there.
TEST_F(Engine, SetSoAJobLeavesTheQueueWhenItsSendStarts) {
  // A 600000 ms send delay keeps the send from finishing while the test runs.
  KdwEnvWriteString("Engine", "SendDelayMs", "600000");
  KdwEnvWriteString("Engine", "DequeueWhileSending", "1");
  QueueJob("0312345678", "req-dialling");
  FaxJobRecord r = FaxJobRecord::ForRead();
  ASSERT_TRUE(Eventually([&] {
    // The queue is opened afresh at each poll, because the engine changes it from another process.
    const bool empty = KdwDrvOpenSendQueue(0) == 0 && KdwDrvReadSendQueueEntry(0, &r) == -15;
    KdwDrvCloseSendQueue(0);
    return empty;
  }));
  std::error_code ec;
  // No result exists yet; an error from the check, such as a missing folder, is accepted as well.
  EXPECT_TRUE(fs::is_empty(root_.path() + "/faxserver/result", ec) || ec);
}

TEST_F(Engine, ADroppedImageBecomesAReception) {
  std::string incoming = root_.path() + "/faxserver/incoming";
  // The image is written under a dot name and then renamed, so it appears under its .tif name only
  // when complete.
  WriteTiff(incoming + "/.partial", 2);
  // Narrow literals are CP932; names on disk are UTF-8.
  std::string dropped = incoming + "/" + win::Cp932ToUtf8("山田商事") + ".tif";
  fs::rename(incoming + "/.partial", dropped);

  FaxJobRecord r = FaxJobRecord::ForRead();
  ASSERT_TRUE(Eventually([&] {
    r = FaxJobRecord::ForRead();
    return KdwDrvReadHistoryEntry(0, &r) == 0;
  }));
  // The sender name is the dropped file's name without its extension, and the info word is the
  // page count, 2 here.
  EXPECT_TRUE(r.IsReception());
  EXPECT_EQ(r.LineName(), "ローカルモデム");
  EXPECT_EQ(r.SenderName(), "山田商事");
  EXPECT_EQ(r.InfoWord(), 2);
  EXPECT_GE(r.Time().year, 2024);
  std::string image = r.DocumentPath();
  // The image now lies under faxserver/receive, and the dropped file is gone from incoming.
  EXPECT_EQ(kdwtest::Native(image).rfind(root_.path() + "/faxserver/receive/", 0), 0u) << image;
  EXPECT_TRUE(kdwtest::Exists(image));
  EXPECT_FALSE(fs::exists(dropped));
}

TEST_F(Engine, TheRootCommandsSampleFaxIsAOnePageFaxTheEngineReceives) {
  // The root command run on this root writes the sample fax into samples.
  kdwtest::ProgramRun run = kdwtest::RunProgram({kdwtest::BuiltFile(KDW_FAXROOT_PATH), root_.path()});
  ASSERT_EQ(run.rc, 0) << run.out;
  const std::string sample = root_.path() + "/samples/fax.tif";
  TIFF* t = TIFFOpen(sample.c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, compression = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  // 1728 by 2292 pixels, one bit each, Group 4 compressed.
  EXPECT_EQ(width, 1728u);
  EXPECT_EQ(height, 2292u);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  // Something is written on it.
  std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(t)));
  int black = 0;
  for (uint32_t y = 0; y < height; ++y) {
    ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
    // Set bits are counted across every row of the page.
    for (unsigned char b : row) black += __builtin_popcount(b);
  }
  EXPECT_GT(black, 100000);
  EXPECT_EQ(TIFFReadDirectory(t), 0);  // one page
  TIFFClose(t);

  fs::copy_file(sample, root_.path() + "/faxserver/incoming/.partial");
  // Copied under the dot name and renamed, the same way as the dropped image above.
  fs::rename(root_.path() + "/faxserver/incoming/.partial", root_.path() + "/faxserver/incoming/sample.tif");
  FaxJobRecord r = FaxJobRecord::ForRead();
  ASSERT_TRUE(Eventually([&] {
    r = FaxJobRecord::ForRead();
    return KdwDrvReadHistoryEntry(0, &r) == 0;
  }));
  EXPECT_TRUE(r.IsReception());
  EXPECT_EQ(r.SenderName(), "sample");
  // The sample's one page gives an info word of 1.
  EXPECT_EQ(r.InfoWord(), 1);
  EXPECT_TRUE(fs::exists(sample));  // a copy went in; the sample stays
}

TEST_F(Engine, AFileThatIsNoFaxBecomesAReceptionWithoutPagesAndIsLogged) {
  std::string incoming = root_.path() + "/faxserver/incoming";
  ASSERT_TRUE(kdwtest::WriteFileBytes(incoming + "/.partial", "this is text, not a fax\n"));
  fs::rename(incoming + "/.partial", incoming + "/garbage.tif");
  FaxJobRecord r = FaxJobRecord::ForRead();
  ASSERT_TRUE(Eventually([&] {
    r = FaxJobRecord::ForRead();
    return KdwDrvReadHistoryEntry(0, &r) == 0;
  }));
  EXPECT_TRUE(r.IsReception());
  EXPECT_EQ(r.SenderName(), "garbage");
  // A file that is no TIFF still becomes a reception, with an info word of 0 pages.
  EXPECT_EQ(r.InfoWord(), 0);
  // The line follows the history entry.
  std::string log;
  EXPECT_TRUE(Eventually([&] {
    log = kdwtest::ReadFileBytes(root_.path() + "/faxserver/engine.log");
    return log.find("took garbage.tif as reception") != std::string::npos;
  })) << log;
  // The log also gives the reason, which begins with the TIFF library's own error text.
  EXPECT_NE(log.find("no pages, not a readable TIFF (Not a TIFF"), std::string::npos) << log;
}

// Each way of saying quit stops a running engine.
TEST_F(Engine, QuitSwitchesStopTheRunningEngine) {
  // The same quit is asked in three spellings: two dashes, one dash, and a slash in capitals.
  for (const char* quit : {"--quit", "-quit", "/QUIT"}) {
    SCOPED_TRACE(quit);
    // The engine is started again each time, since the previous spelling stopped it.
    ASSERT_EQ(EnsureFaxEngine(""), 1);
    kdwtest::ProgramRun run = kdwtest::RunProgram({kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), quit});
    EXPECT_EQ(run.rc, 0) << run.out;
    EXPECT_TRUE(Eventually([] { return FindWindowA("CLS_FAX32_ofKD16", nullptr) == nullptr; }));
    // Whatever of it did not go when asked goes now: no engine outlives its test.
    kdwtest::KillProgramsRunning(root_.path() + "/faxserver/program/KDWFAX32.EXE");
  }
  ASSERT_EQ(EnsureFaxEngine(""), 1);  // for the tear-down's own quit
}

}  // namespace

namespace {

// A new user's first tries: the usage, and a line naming a mistake.
TEST(StandInCommandLines, HelpAndMistakes) {
  kdwtest::TempDir dir;
  // KDW_ROOT points at an empty temporary folder for these runs.
  kdwtest::EnvScope root("KDW_ROOT", dir.path());
  struct Case {
    std::vector<std::string> argv;
    int rc;
    const char* shown;
  } cases[] = {
      {{kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), "--help"}, 0, "usage: KDWFAX32.EXE [--quit]"},
      {{kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), "--bogus"}, 2, "KDWFAX32: unknown option --bogus (see --help)\n"},
      {{kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), "extra"}, 2, "KDWFAX32: unexpected argument extra (see --help)\n"},
      {{kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), "--quit"}, 0, "KDWFAX32: no engine is running\n"},
      {{kdwtest::BuiltFile(KDW_FAXROOT_PATH), "--help"}, 0, "usage: kdw-faxroot [ROOT]"},
      {{kdwtest::BuiltFile(KDW_FAXROOT_PATH), "-x"}, 2, "kdw-faxroot: unknown option -x (see --help)\n"},
      {{kdwtest::BuiltFile(KDW_FAXROOT_PATH), "a", "b"}, 2, "kdw-faxroot: unexpected argument b (see --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    kdwtest::ProgramRun run = kdwtest::RunProgram(c.argv);
    EXPECT_EQ(run.rc, c.rc);
    // The output must begin with the expected text; for the mistakes, with code 2, it must be that
    // one line exactly.
    EXPECT_EQ(run.out.rfind(c.shown, 0), 0u) << run.out;
    if (c.rc == 2) {
      EXPECT_EQ(run.out, c.shown) << "one line";
    }
  }
  // None of these runs left an engine running, the --quit that found none included.
  EXPECT_FALSE(FindWindowA("CLS_FAX32_ofKD16", nullptr));
}

TEST(FaxRootLayout, NewRootIsReadyForTheManager) {
  kdwtest::FaxRoot root(kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH));
  struct stat st;
  ASSERT_EQ(stat((root.path() + "/faxserver/program/KDWFAX32.EXE").c_str(), &st), 0);
  // The engine program is in place and executable by its owner.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  for (const char* f : {"faxserver/settings/INIFILE", "faxserver/data", "faxserver/spool", "faxserver/result",
                        "faxserver/incoming", "faxserver/receive", "registry", "cloud"})
    EXPECT_TRUE(std::filesystem::is_directory(root.path() + "/" + f)) << f;
  EXPECT_EQ(KdwDrvFaxModemEnabled(1, 0), 1);

  // The sample phone book is CP932 and reads with its numbers normalised.
  char book[261] = {};
  // The phone book's path comes from the root's settings, with an empty default.
  KdwEnvGetString("Path", "PhoneFile", "", book, sizeof book);
  PhoneBookReader reader{};
  int err = -1;
  // LoadPhoneBook returns 1 on success and leaves an error code in err otherwise, which the
  // message shows.
  ASSERT_EQ(LoadPhoneBook(&reader, book, &err, nullptr), 1) << err;
  ASSERT_EQ(reader.nEntryCount, 3);
  PhoneBookEntry* first;
  // The entries array holds pointers, copied out the same way as the result rows above.
  std::memcpy(&first, DArrayGetAt(reader.pEntries, 0), sizeof first);
  EXPECT_STREQ(first->pColumns[0], "山田 太郎");
  EXPECT_STREQ(first->szFirstNumber, "03-1234-5678");
  PhoneBookEntry* second;
  std::memcpy(&second, DArrayGetAt(reader.pEntries, 1), sizeof second);
  EXPECT_STREQ(second->szSecondNumber, "06-6123-4568");
  // The reader's entries are freed before the root goes.
  FreePhoneBook(&reader, nullptr, nullptr);
}

}  // namespace
