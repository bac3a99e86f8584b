/*
 * Keeps each folder's base, as tab-separated text under the work folder or in memory, and uses it
 * to bring a local folder and its cloud copy into step. ReconcileFolder lists both sides, takes
 * every name seen on either side or in the base, picks one action per name and edits the base
 * after each step that succeeds. UploadItem and DeleteItem do the same for one item. The BaseMap
 * passed in is edited in place; loading and saving it is left to BaseStore.
 */
#include "neighbours/cloud/folders.h"

#include <cerrno>
#include <set>

#include "neighbours/cloud/fsutil.h"
#include "platform/com/hresult.h"
#include "platform/win/error.h"

namespace cloud {
namespace {

std::string BaseFolder(const std::string& work, const std::string& groupId) {
  return work + "/.dpsync/" + groupId;
}

// A failure that left errno at zero is reported as EIO, so it never maps from errno 0.
HRESULT ErrnoResult() { return com::HresultFromErrno(errno ? errno : EIO); }

}  // namespace

BaseMap BaseStore::Load(const std::string& work, const std::string& groupId, const std::string& folder) {
  // Without a work folder the base is kept in memory_ under "group/folder", for example "g1/2";
  // operator[] creates an empty base on first use.
  if (work.empty()) return memory_[groupId + "/" + folder];
  BaseMap base;
  Fd dir = OpenFolder(BaseFolder(work, groupId));
  std::string text;
  // A missing folder or file gives an empty base, so the next sync treats every item found on both
  // sides as unknown and compares their contents.
  if (!dir.Valid() || !ReadFileAt(dir.Get(), folder + ".tsv", &text)) return base;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    // A last line without "\r\n" is dropped.
    if (end == std::string::npos) break;
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    // Each line holds name, local signature and cloud signature, split by tabs. For "a\tF 1\tF 2",
    // a=1 and b=5, giving local "F 1" and cloud "F 2". When a is npos, b stays npos and the line
    // is skipped.
    size_t a = line.find('\t'), b = line.find('\t', a == std::string::npos ? a : a + 1);
    if (b == std::string::npos) continue;
    std::string name = line.substr(0, a);
    if (IsValidItemName(name)) base[name] = BaseEntry{line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  return base;
}

void BaseStore::Save(const std::string& work, const std::string& groupId, const std::string& folder,
                     const BaseMap& base) {
  if (work.empty()) {
    memory_[groupId + "/" + folder] = base;
    return;
  }
  std::string text;
  // This is the format Load reads, and every line ends in "\r\n" so that Load keeps all of them.
  for (const auto& [name, e] : base) text += name + "\t" + e.local + "\t" + e.cloud + "\r\n";
  // A base that cannot be written only costs a comparison of contents next time.
  if (MakeFolders(BaseFolder(work, groupId))) WriteFileAtomic(BaseFolder(work, groupId) + "/" + folder + ".tsv", text);
}

SyncOutcome ReconcileFolder(const FolderPair& pair, BaseMap* base, const std::function<bool()>& cancelled,
                            const std::function<void()>& changed) {
  SyncOutcome out;
  Fd local = OpenFolder(pair.localPath);
  if (!local.Valid()) return {ErrnoResult(), 0};
  // The cloud folder is created when absent. Each failure before the listing returns zero changes.
  if (!MakeFolders(pair.cloudPath)) return {ErrnoResult(), 0};
  Fd remote = OpenFolder(pair.cloudPath);
  if (!remote.Valid()) return {ErrnoResult(), 0};
  // Leftover temporaries judged stale are cleared from both sides before listing.
  RemoveStaleTemporaries(local.Get());
  RemoveStaleTemporaries(remote.Get());

  int skipped = 0;
  std::map<std::string, Item> here, there;
  for (Item& i : ListItems(local.Get(), &skipped)) here[i.name] = std::move(i);
  for (Item& i : ListItems(remote.Get(), &skipped)) there[i.name] = std::move(i);
  std::set<std::string> names;
  for (const auto& [n, i] : here) names.insert(n);
  for (const auto& [n, i] : there) names.insert(n);
  // Names found only in the base are included, so an item gone from both sides reaches Forget.
  for (const auto& [n, e] : *base) names.insert(n);

  HRESULT failure = S_OK;
  for (const std::string& name : names) {
    // The changes made so far are reported, and their base entries stay in the map.
    if (cancelled()) return {E_ABORT, out.changes};
    auto l = here.find(name);
    auto c = there.find(name);
    auto b = base->find(name);
    bool inHere = l != here.end(), inThere = c != there.end(), inBase = b != base->end();
    enum { None, Download, Upload, DeleteHere, Agree, Forget } action = None;
    if (inThere && !inHere) {
      action = Download;
    } else if (inHere && !inThere) {
      // If our signature still equals the base's local one, the cloud deleted the item, so it goes
      // here too. If we changed it since, it is uploaded again.
      action = (inBase && l->second.signature == b->second.local) ? DeleteHere : Upload;
    } else if (inHere && inThere) {
      if (inBase) {
        // When both sides changed since the base, the cloud's copy wins and our change is
        // overwritten.
        if (c->second.signature != b->second.cloud) action = Download;
        else if (l->second.signature != b->second.local) action = Upload;
      } else if (ContentDigest(local.Get(), name) == ContentDigest(remote.Get(), name)) {
        action = Agree;
      } else {
        // Equal times go to Download.
        action = NewestTime(local.Get(), name) > NewestTime(remote.Get(), name) ? Upload : Download;
      }
    } else {
      action = Forget;
    }
    if (action == Download && inHere && !HasDescription(remote.Get(), name)) {
      // A cloud copy without its description may have been cut short: it never
      // replaces ours; ours, when whole, goes up in its place.
      action = HasDescription(local.Get(), name) ? Upload : None;
      if (action == None) ++skipped;
    }

    bool ok = true;
    // Clearing errno lets ErrnoResult report this item's own failure.
    errno = 0;
    switch (action) {
      case None: break;
      case Download:
        ok = ReplaceItem(remote.Get(), name, local.Get(), &skipped);
        if (ok) {
          std::optional<Item> now = ItemAt(local.Get(), name);
          (*base)[name] = BaseEntry{now ? now->signature : std::string(), c->second.signature};
        }
        break;
      case Upload:
        ok = UpdateItem(local.Get(), name, remote.Get(), &skipped);
        if (ok) {
          std::optional<Item> now = ItemAt(remote.Get(), name);
          (*base)[name] = BaseEntry{l->second.signature, now ? now->signature : std::string()};
        }
        break;
      case DeleteHere:
        ok = RemoveItem(local.Get(), name);
        if (ok) base->erase(name);
        break;
      case Agree: (*base)[name] = BaseEntry{l->second.signature, c->second.signature}; break;
      case Forget: base->erase(name); break;
    }
    if (!ok) {
      // Only the first failure is kept; later items are still tried.
      if (failure == S_OK) failure = ErrnoResult();
    } else if (action == Download || action == Upload || action == DeleteHere) {
      ++out.changes;
      changed();
    }
  }
  // For example, no failures and two skipped entries give S_FALSE.
  out.hr = failure != S_OK ? failure : (skipped > 0 ? S_FALSE : S_OK);
  return out;
}

HRESULT UploadItem(const FolderPair& pair, const std::string& asked, BaseMap* base) {
  if (!IsValidItemName(asked)) return E_INVALIDARG;
  Fd local = OpenFolder(pair.localPath);
  if (!local.Valid()) return ErrnoResult();
  // A name given composed may match a decomposed twin on disk; that entry is used.
  const std::string name = EntryNameFor(local.Get(), asked);
  std::optional<Item> item = ItemAt(local.Get(), name);
  if (!item) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (!MakeFolders(pair.cloudPath)) return ErrnoResult();
  Fd remote = OpenFolder(pair.cloudPath);
  if (!remote.Valid()) return ErrnoResult();
  RemoveStaleTemporaries(remote.Get());
  int skipped = 0;
  errno = 0;
  if (!UpdateItem(local.Get(), name, remote.Get(), &skipped)) return ErrnoResult();
  std::optional<Item> now = ItemAt(remote.Get(), name);
  (*base)[name] = BaseEntry{item->signature, now ? now->signature : std::string()};
  return S_OK;
}

HRESULT DeleteItem(const FolderPair& pair, const std::string& asked, BaseMap* base) {
  if (!IsValidItemName(asked)) return E_INVALIDARG;
  Fd local = OpenFolder(pair.localPath);
  if (!local.Valid()) return ErrnoResult();
  Fd remote = OpenFolder(pair.cloudPath);
  std::string name = EntryNameFor(local.Get(), asked);
  // The cloud's twin is looked up only when the local side found none.
  if (name == asked && remote.Valid()) name = EntryNameFor(remote.Get(), asked);
  bool existed = KindAt(local.Get(), name) != EntryKind::Missing;
  // Without a cloud folder only the local copy is removed.
  if (remote.Valid()) {
    existed = existed || KindAt(remote.Get(), name) != EntryKind::Missing;
    RemoveStaleTemporaries(remote.Get());
    errno = 0;
    if (!RemoveItem(remote.Get(), name)) return ErrnoResult();
  }
  errno = 0;
  if (!RemoveItem(local.Get(), name)) return ErrnoResult();
  base->erase(name);
  // Removing an absent item succeeds, so existed alone decides between S_OK and not found.
  return existed ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace cloud
