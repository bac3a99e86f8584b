// A growable heap array of fixed-size elements. Elements are plain bytes copied
// in and out. The header layout (data pointer, then five 32-bit ints) is shared
// with the fax server's send-status library, which hands such arrays over.
#pragma once

#include <cstdint>

struct DArray {
  unsigned char* pData;      // nElemSize * nCapacity bytes
  std::int32_t nElemSize;    // 1 to 2048
  std::int32_t nGrowBy;      // growth step in elements, at least 1
  std::int32_t nNextCapacity;  // always 2 * nCapacity
  std::int32_t nCount;       // elements in use
  std::int32_t nCapacity;    // elements allocated
};

// Null when elemSize is outside 1..2048, growBy < 1, initialCount < 0 or
// initialCount > growBy, or memory is short. The first initialCount elements are zero.
DArray* DArrayCreate(int elemSize, int initialCount, int growBy);
// Frees the data and the header; a null array is ignored.
void DArrayDestroy(DArray* array);

// Element i, or null when i is outside 0..nCount-1 (or the array is null).
void* DArrayGetAt(const DArray* array, int i);
// Copies elements i..i+n-1 (n cut to nCount-i) to out; the number copied, 0 on bad arguments.
int DArrayRead(const DArray* array, int i, int n, void* out);
// Inserts n elements copied from src before element i (i == nCount appends). Returns n,
// or 0 when i is outside 0..nCount, n < 1, src is null or growing fails; the array
// is then unchanged.
int DArrayInsert(DArray* array, int i, int n, const void* src);
// Removes elements i..i+n-1 (n cut as for DArrayRead); the capacity stays. The number removed.
int DArrayRemove(DArray* array, int i, int n);
// DArrayRead then DArrayRemove; the number removed, 0 when nothing was read.
int DArrayTake(DArray* array, int i, int n, void* out);
