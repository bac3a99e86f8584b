/*
 * Keeps one document's pages in utility-library blocks: Allocate builds the zeroed records, the
 * image loader fills them, and Release, run by the destructor and before each new Allocate, frees
 * every loaded image, each record and the array. SplitFolder splits a CP932 path into its folder
 * and name.
 */
#include "faxserver/page_set.h"

#include <cstring>

#include "faxapi/kdw_utl.h"
#include "platform/win/codepage.h"

PageSet::~PageSet() { Release(); }

void PageSet::Release() {
  if (!pages_) return;
  for (int i = 0; i < count_; ++i) {
    if (!pages_[i]) continue;
    KdwTifFreePage(pages_[i]);
    my_free(pages_[i]);
  }
  my_free(pages_);
  pages_ = nullptr;
  count_ = 0;
}

bool PageSet::Allocate(int count) {
  Release();
  if (count <= 0 || count > KDWTIF_MAX_PAGES) return false;
  // count + 1 slots, all zeroed, end the array in a null pointer. count_ is set before the records
  // are made, so when a record cannot be had, Release frees the records already made and skips the
  // null slots.
  pages_ = static_cast<KdwTifPage**>(my_malloc(static_cast<int>((count + 1) * sizeof(KdwTifPage*))));
  if (!pages_) return false;
  std::memset(pages_, 0, (count + 1) * sizeof(KdwTifPage*));
  count_ = count;
  for (int i = 0; i < count; ++i) {
    pages_[i] = static_cast<KdwTifPage*>(my_malloc(static_cast<int>(sizeof(KdwTifPage))));
    if (!pages_[i]) {
      Release();
      return false;
    }
    // Zeroed here, so a failed load never leaves a wild image handle to free.
    std::memset(pages_[i], 0, sizeof(KdwTifPage));
  }
  return true;
}

bool SplitFolder(const char* path, char* folder, int folderSize, int* nameOffset) {
  int sep = -1;
  const int n = static_cast<int>(std::strlen(path));
  for (int i = 0; i < n; ++i) {
    if (win::IsLeadByte(path[i]) && i + 1 < n) {
      ++i;  // a 0x5C trail byte is part of its character
    } else if (path[i] == '\\' || path[i] == '/') {
      sep = i;
    }
  }
  const char* dir = sep < 0 ? "." : path;
  // "C:\fax\a.tif" gives "C:\fax" and offset 7, "a.tif" gives "." and 0, "\a" gives "\" and 1. On
  // false, folder and nameOffset are not written.
  const int len = sep < 0 ? 1 : (sep == 0 ? 1 : sep);  // "\x" keeps its root
  if (len >= folderSize) return false;
  std::memcpy(folder, dir, len);
  folder[len] = '\0';
  *nameOffset = sep + 1;
  return true;
}
