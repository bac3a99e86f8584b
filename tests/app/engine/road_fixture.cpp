/*
 * Fixture helpers for the sync-cycle road tests. SetUp clears the receive, spool and incoming
 * folders, lays out the fax root and creates the synchronizer, and TearDown stops any engine a
 * test started. Receptions are written as TIFF images plus history entries through the driver API.
 * An engine send is mimicked by writing a result file and then taking the job out of the send
 * queue. The cloud client runs through a shell, and waits use the real clock while pending
 * messages are pumped.
 */
#include "tests/app/engine/road_fixture.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/engine/app_flags.h"
#include "app/engine/cycle_points.h"
#include "app/engine/event_once.h"
#include "app/engine/sync_cycle.h"
#include "faxapi/kdw_drv.h"
#include "faxserver/fax_engine.h"
#include "neighbours/cloud/store.h"
#include "neighbours/faxserver/faxroot/fax_root.h"
#include "neighbours/faxserver/kdwdrv/kdwdrv_standin.h"
#include "neighbours/faxserver/kdwssio/result_file.h"
#include "platform/win/codepage.h"
#include "platform/win/handle.h"
#include "platform/win/message_loop.h"
#include "platform/win/process.h"
#include "platform/win/synch.h"
#include "platform/win/window.h"
#include "tests/support/built_file.h"
#include "tests/support/processes.h"

namespace apptest {

namespace fs = std::filesystem;

// Lines end only at CRLF, so a lone LF stays inside a field. A final CRLF adds no empty row, and
// an empty file gives an empty table. A trailing tab gives an empty last field: "a\tb\t\r\n"
// becomes one row {"a", "b", ""}.
Table ReadTable(const std::string& path) {
  Table t;
  std::string text = kdwtest::ReadFileBytes(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 2;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    t.push_back(fields);
  }
  return t;
}

// Each page is 64x32 pixels at 1 bit, so one row is 8 bytes. A byte is 0xF0 only where (x+y+p)%3
// is 0, which makes the pages differ. TIFFWriteDirectory closes each page, so the next pass sets
// its fields on a new directory. A failed open returns at once through ASSERT_NE.
void WriteFaxFile(const std::string& path, int pages) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr) << path;
  std::vector<unsigned char> row(8, 0);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 8; ++x) row[x] = static_cast<unsigned char>(((x + y + p) % 3) ? 0x00 : 0xF0);
      TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

CompactDate Date(int h, int m, int s) {
  return CompactDate{2024, 1, 2, 2, static_cast<BYTE>(h), static_cast<BYTE>(m), static_cast<BYTE>(s)};
}

// The folders are removed and made again so files left by an earlier test cannot reach this one,
// and their errors are ignored. The fax root is laid out before Create. The account flag and the
// view are set afterwards so that a cycle can run, and the last date is set to 03:00:00.
void RoadTest::SetUp() {
  BridgeTest::SetUp();
  std::error_code ec;
  for (const char* rel : {"faxserver/receive", "faxserver/spool", "faxserver/incoming"}) {
    fs::remove_all(Native(rel), ec);
    fs::create_directories(Native(rel), ec);
  }
  std::string error;
  ASSERT_TRUE(kdwstandin::LayOutFaxRoot(Root(), kdwtest::BuiltFile(KDW_FAX_ENGINE_PATH), &error)) << error;
  ForgetEventsOfRun();
  SetCyclePointHook(nullptr);
  ASSERT_TRUE(Create());
  g_bAccountVerified = true;
  g_pView = &view_;
  core_->LoadSettings();
  ASSERT_TRUE(core_->SetLastDate(Date(3, 0, 0)));
}

void RoadTest::TearDown() {
  SetCyclePointHook(nullptr);
  KdwDrvStandInFailHistoryRead(-1);
  if (engineStarted_) StopEngine();
  BridgeTest::TearDown();
}

BOOL RoadTest::RunCycle() { return OnWorker(RunSyncCycle); }

// The serial is static, so image names R1.TIF, R2.TIF and so on, and job ids J1, J2 and so on,
// stay unique across every test in the process. The info word carries the page count. When
// reception is false the flags are 0. The history is opened, updated and closed for each entry.
std::string RoadTest::AddReception(const CompactDate& time, const std::string& sender, int pages, const char* line,
                            bool reception) {
  static int serial = 0;
  const std::string name = "R" + std::to_string(++serial) + ".TIF";
  const std::string image = Native("faxserver/receive/" + name);
  WriteFaxFile(image, pages);
  EXPECT_TRUE(fs::exists(image));
  FaxJobRecord r = FaxJobRecord::ForRead();
  r.SetLineName(line ? line : "ローカルモデム");
  r.SetFlags(reception ? FaxJobRecord::kFlagReception : 0);
  r.SetDocumentPath(Sys("faxserver/receive/" + name).c_str());
  r.SetSenderName(sender.c_str());
  r.SetTime(time);
  r.SetInfoWord(static_cast<WORD>(pages));
  r.SetJobId(("J" + std::to_string(serial)).c_str());
  EXPECT_EQ(KdwDrvOpenHistory(0), 0);
  KdwDrvBeginHistoryUpdate();
  EXPECT_EQ(KdwDrvAddHistoryEntry(KDWDRV_ADD_AT_END, &r), 0);
  KdwDrvEndHistoryUpdate();
  KdwDrvCloseHistory(0);
  return image;
}

std::string RoadTest::LocalFolder(const std::string& folder) { return Native("faxserver/data/CRV/Share/" + folder); }
std::string RoadTest::CloudFolder(const std::string& folder) {
  return Native(std::string("cloud/groups/") + kGroup + "/" + folder);
}

// Only sub-folders are counted. A missing folder gives an empty list, because its error goes to
// ec.
std::vector<std::string> RoadTest::Items(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_directory(ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
// Entries are read by index from 0 until a read returns nonzero. If the store cannot be opened,
// the result is empty and nothing is closed.
std::vector<FaxJobRecord> ReadStore(bool queue) {
  std::vector<FaxJobRecord> out;
  if ((queue ? KdwDrvOpenSendQueue(0) : KdwDrvOpenHistory(0)) != 0) return out;
  for (int i = 0;; ++i) {
    FaxJobRecord r = FaxJobRecord::ForRead();
    if ((queue ? KdwDrvReadSendQueueEntry(i, &r) : KdwDrvReadHistoryEntry(i, &r)) != 0) break;
    out.push_back(r);
  }
  if (queue) KdwDrvCloseSendQueue(0);
  else KdwDrvCloseHistory(0);
  return out;
}
}  // namespace

std::vector<FaxJobRecord> RoadTest::SendQueue() { return ReadStore(true); }
std::vector<FaxJobRecord> RoadTest::History() { return ReadStore(false); }

std::vector<std::string> RoadTest::Actions(int kind) const {
  std::vector<std::string> out;
  for (const ActionRecord& r : core_->ActionRecords())
    if (r.nAction == kind) out.push_back(r.strText);
  return out;
}

size_t RoadTest::Pushes() { return cloud::ListNotifications(kGroup).size(); }

int RoadTest::EventCount(const std::string& text) {
  const std::string log = EventLog();
  int n = 0;
  // The search resumes one byte after each find, so overlapping matches are counted too.
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Each argument is single-quoted, and an embedded quote becomes '\''. The group and its password
// follow the first argument unless that argument is register-component. For {"send","03","n"} the
// command is 'client' 'send' group001 secret01 '03' 'n'. Stderr is merged into the output. The
// result is -1 when popen fails or the client does not exit normally.
int RoadTest::Client(const std::vector<std::string>& args, std::string* out) {
  std::string cmd = "'" + std::string(kdwtest::BuiltFile(KDW_CLOUD_CLIENT)) + "'";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string quoted;
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " '" + quoted + "'";
    if (i == 0 && args[0] != "register-component") cmd += std::string(" ") + kGroup + " " + kGroupPassword;
  }
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder name is the text after "request " up to the next space, or up to the end when no
// space follows. The result is empty when the marker is absent.
std::string RoadTest::LeaveRequest(const std::string& number, const std::string& name, int images) {
  static int serial = 0;
  const std::string dir = Native("images" + std::to_string(++serial));
  fs::create_directories(dir);
  std::vector<std::string> args = {"send", number, name};
  for (int i = 0; i < images; ++i) {
    const std::string path = dir + "/page" + std::to_string(i) + ".tif";
    WriteFaxFile(path, 1);
    args.push_back(path);
  }
  std::string out;
  EXPECT_EQ(Client(args, &out), 0) << out;
  const std::string marker = "request ";
  size_t at = out.find(marker);
  if (at == std::string::npos) return {};
  size_t end = out.find(' ', at + marker.size());
  return out.substr(at + marker.size(), end - at - marker.size());
}

void RoadTest::PlantRequest(const std::string& folder, const std::string& contents,
                            const std::vector<std::string>& images) {
  const std::string dir = LocalFolder("Outbox") + "/" + folder;
  fs::create_directories(dir);
  for (const std::string& image : images) WriteFaxFile(dir + "/" + image, 1);
  ASSERT_TRUE(kdwtest::WriteFileBytes(dir + "/Contents.tsv", contents));
}

// Exactly kFieldCount fields are written, joined by tabs and ended by CRLF. An index missing from
// the map gives an empty field.
void RoadTest::WriteResultFile(const std::string& name, const std::map<int, std::string>& fields) {
  std::string line;
  for (int i = 0; i < kdwssio::kFieldCount; ++i) {
    auto it = fields.find(i);
    line += (it == fields.end() ? std::string() : it->second) + (i + 1 < kdwssio::kFieldCount ? "\t" : "\r\n");
  }
  fs::create_directories(Native("faxserver/result"));
  ASSERT_TRUE(kdwtest::WriteFileBytes(Native("faxserver/result/" + name), line));
}

// The result file is written before the job leaves the queue, in the same order as the engine, so
// a cycle never sees the job gone without its result.
void RoadTest::EngineSends(const FaxJobRecord& job, int code, const std::string& endStamp) {
  WriteResultFile(job.JobId() + ".res", {{kdwssio::kFieldJobId, job.JobId()},
                                         {kdwssio::kFieldDocumentPath, job.DocumentPath()},
                                         {kdwssio::kFieldFaxNumber, job.Destination()},
                                         {kdwssio::kFieldRequestFolder, job.RequestFolder()},
                                         {kdwssio::kFieldEndTime, endStamp},
                                         {kdwssio::kFieldResultCode, std::to_string(code)}});
  ASSERT_EQ(KdwDrvOpenSendQueue(0), 0);
  KdwDrvBeginSendQueueUpdate();
  EXPECT_EQ(KdwDrvStandInRemoveSendJob(&job), 0);
  KdwDrvEndSendQueueUpdate();
  KdwDrvCloseSendQueue(0);
}

// Both settings are written before EnsureFaxEngine, which must return 1.
void RoadTest::StartEngine(int sendDelayMs) {
  SetFaxSetting("Engine", "SendDelayMs", std::to_string(sendDelayMs).c_str());
  SetFaxSetting("Engine", "PollMs", "50");
  ASSERT_EQ(EnsureFaxEngine(""), 1);
  engineStarted_ = true;
}

// The flag is cleared first, so a failed assertion below does not make TearDown stop the engine
// again. The command line is a writable array because CreateProcessA may modify it.
void RoadTest::StopEngine() {
  engineStarted_ = false;
  const std::string exe = Sys("faxserver/program/KDWFAX32.EXE");
  char cmd[] = "KDWFAX32.EXE /quit";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(exe.c_str(), cmd, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, nullptr,
                             &pi));
  // The wait runs on the real clock's progress of the engine, not on the test clock.
  EXPECT_TRUE(Eventually([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_TRUE(Eventually([] { return FindWindowA(kFaxEngineWindowClass, nullptr) == nullptr; }));
  // Whatever of it did not go when asked goes now: no engine outlives its test.
  kdwtest::KillProgramsRunning(Native("faxserver/program/KDWFAX32.EXE"));
}

// The condition is checked before the deadline, so a condition met on the last check still gives
// true. Pending messages are pumped every 20 ms so that windows keep answering while the test
// waits.
bool RoadTest::Eventually(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    win::PumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace apptest
