// The sync cycle's roads against the stand-ins: a bridge test with the
// synchronizer created, the account verified and the view given to the cycle;
// receptions planted in the fax driver's history (or dropped into the real
// engine's incoming folder), send requests left with the cloud client or planted
// in the local Outbox, and readers of what reached the cloud.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "faxapi/fax_job_record.h"
#include "tests/app/engine/engine_fixture.h"

namespace apptest {

constexpr const char* kGroup = "group001";
constexpr const char* kGroupPassword = "secret01";

// A Contents.tsv split into lines and fields (UTF-8 as stored).
using Table = std::vector<std::vector<std::string>>;
Table ReadTable(const std::string& nativePath);

// A fax TIFF of n small pages at the on-disk path.
void WriteFaxFile(const std::string& nativePath, int pages);

CompactDate Date(int h, int m, int s);  // 2024-01-02 at that time (the test clock's day)

class RoadTest : public BridgeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One cycle on a worker while this thread runs the requests.
  BOOL RunCycle();
  // A history entry for a reception (its image written into the receive
  // folder); the image's path on disk.
  std::string AddReception(const CompactDate& time, const std::string& sender, int pages, const char* line = nullptr,
                    bool reception = true);
  // The local and the cloud copies of the group's folder ("Inbox", "Outbox", "Contact").
  static std::string LocalFolder(const std::string& folder);
  static std::string CloudFolder(const std::string& folder);
  // The items (sub-folders) of a folder on disk, sorted.
  static std::vector<std::string> Items(const std::string& nativeFolder);
  // Entries of the fax driver's stores.
  static std::vector<FaxJobRecord> SendQueue();
  static std::vector<FaxJobRecord> History();
  // Texts of the action records of one kind, in order.
  std::vector<std::string> Actions(int kind) const;
  static size_t Pushes();
  // The number of times an event text stands in the event log.
  static int EventCount(const std::string& text);

  // kdw-cloud-client with these arguments (the group's credentials are put
  // after the command); its exit code.
  static int Client(const std::vector<std::string>& args, std::string* out = nullptr);
  // A send request left in the cloud Outbox by the client; its folder name.
  static std::string LeaveRequest(const std::string& number, const std::string& name, int images);
  // A request folder written straight into the local Outbox: the Contents.tsv
  // bytes as given and the named images (small fax TIFFs).
  static void PlantRequest(const std::string& folder, const std::string& contents,
                           const std::vector<std::string>& images);

  // A send-result file in the engine's layout (fields by index, the rest
  // empty) under the given name in the result folder.
  static void WriteResultFile(const std::string& name, const std::map<int, std::string>& fields);
  // What the engine does when it has sent a job: its result file, then the job
  // out of the queue.
  static void EngineSends(const FaxJobRecord& job, int code, const std::string& endStamp = "20240102031500");

  // The real fax engine on the root, "sending" in sendDelayMs.
  void StartEngine(int sendDelayMs = 100);
  void StopEngine();
  // Waits on the real clock (bounded) until done().
  static bool Eventually(const std::function<bool()>& done, int seconds = 30);

  bool engineStarted_ = false;
};

}  // namespace apptest
