// The form view as the engine reaches it: the action rows, the client-device
// list and the status guide. The main window's view implements it; tests use a
// double. GUI-free.
//
// Threads: any thread may call. The implementation carries each call out on the
// user-interface thread and returns once it is done (a blocking call; on that
// thread itself it runs at once). So that this never deadlocks, the
// user-interface thread never waits for a thread that may be inside such a
// call: no lock is held across a call, and nothing on the user-interface thread
// waits for a worker (the closing re-posts, the bridge polls nothing).
#pragma once

#include <string>
#include <vector>

#include "foundation/action_record.h"

struct CDeviceInfo;

// The guide's colours: gray "停止", blue every running step and "稼動 ( 監視中 )",
// green the received fax being exported.
enum class GuideColour { Gray, Blue, Green };

class IMainView {
 public:
  // Appends a row with a copy of the record, sorted by date, focused and shown.
  virtual void AddActionRow(const ActionRecord& record) = 0;
  // Deletes the first row with this record id; nothing when none has it.
  virtual void RemoveActionRow(int id) = 0;
  // Empties the client list, then one row per device in order.
  virtual void FillClientList(const std::vector<CDeviceInfo>& devices) = 0;
  // Client row image 1 when on, else 0; the row focused and shown.
  virtual void SetClientRowImage(int row, bool on) = 0;
  // The status guide's text and colour.
  virtual void SetGuideText(GuideColour colour, const std::string& text) = 0;

 protected:
  ~IMainView() = default;
};
