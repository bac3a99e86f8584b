// The pages of one document in memory, taken from the utility library's
// blocks: an array of record pointers ended by a null pointer, and one zeroed
// record per page. Every image that was loaded is freed with the set.
#pragma once

#include "faxapi/kdw_tif.h"

class PageSet {
 public:
  PageSet() = default;
  ~PageSet();
  PageSet(const PageSet&) = delete;
  PageSet& operator=(const PageSet&) = delete;

  // False when the memory cannot be had (the set is then empty).
  bool Allocate(int count);
  int count() const { return count_; }
  KdwTifPage** array() { return pages_; }
  KdwTifPage* operator[](int i) { return pages_[i]; }

 private:
  void Release();
  KdwTifPage** pages_ = nullptr;
  int count_ = 0;
};

// The folder part of a CP932 path (without its final separator; "." when the
// path has none) and the offset of the name after it.
bool SplitFolder(const char* path, char* folder, int folderSize, int* nameOffset);
