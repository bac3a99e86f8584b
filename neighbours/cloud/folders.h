// Keeping a local sync folder and the cloud's copy of it in step.
//
// The component remembers, per folder, the state of each item at the last time
// both copies agreed (its "base": the item's signature on either side). With it
// a sync tells apart an item that is new on one side from one deleted on the
// other:
//   - in the cloud only: downloaded (new there, or deleted here by hand: the
//     cloud's copy is restored rather than lost);
//   - here only: deleted here when it is unchanged since the base (deleted in
//     the cloud), else uploaded (new or changed here);
//   - on both: the cloud's copy wins when it changed since the base, else ours
//     is uploaded when it changed; without a base, equal contents are taken as
//     agreed and otherwise the newer copy wins.
// An item appears and leaves whole (it is copied under a hidden name and then
// renamed into place; it is renamed away before it is removed), and a cloud
// copy of a folder without its "Contents.tsv" (a copy cut short) never replaces
// a local item.
// The bases live in the work folder (.dpsync/<group>/<folder>.tsv), or in
// memory while no work folder is set.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/win/types.h"

namespace cloud {

struct BaseEntry {
  std::string local;
  std::string cloud;
};
using BaseMap = std::map<std::string, BaseEntry>;

// Where the bases of one group's folders are kept.
class BaseStore {
 public:
  // workFolder: on-disk path, or empty for memory only.
  BaseMap Load(const std::string& workFolder, const std::string& groupId, const std::string& folder);
  void Save(const std::string& workFolder, const std::string& groupId, const std::string& folder,
            const BaseMap& base);

 private:
  std::map<std::string, BaseMap> memory_;
};

struct FolderPair {
  std::string localPath;  // on-disk path of the local sync folder
  std::string cloudPath;  // on-disk path of the group's folder in the cloud
};

struct SyncOutcome {
  HRESULT hr = S_OK;  // S_OK, S_FALSE (items skipped), E_ABORT, or the first I/O failure
  LONG changes = 0;   // items downloaded, uploaded or deleted
};

// One reconciliation; cancelled is asked before each item, changed is called
// after each item changed.
SyncOutcome ReconcileFolder(const FolderPair& pair, BaseMap* base, const std::function<bool()>& cancelled,
                            const std::function<void()>& changed);

// Uploads one item of the local folder: S_OK, E_INVALIDARG for a name that fails
// the checks, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it is not there, or
// the I/O failure.
HRESULT UploadItem(const FolderPair& pair, const std::string& name, BaseMap* base);

// Removes an item from the cloud and from the local folder: S_OK when it was in
// at least one of them, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when in neither.
HRESULT DeleteItem(const FolderPair& pair, const std::string& name, BaseMap* base);

}  // namespace cloud
