/*
 * Implements the growable array whose elements are copied in and out as raw bytes. Creation
 * allocates a zeroed block of growBy elements. Insert grows that block only when the new count
 * passes the capacity, and remove never shrinks it. Every byte size goes through BlockBytes, and
 * counts stay at or under INT32_MAX / 2 so that twice the capacity still fits the 32-bit
 * nNextCapacity field.
 */
#include "foundation/darray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// The layout the fax server's send-status library builds its arrays in.
static_assert(offsetof(DArray, pData) == 0 && offsetof(DArray, nElemSize) == sizeof(void*) &&
              offsetof(DArray, nCapacity) == sizeof(void*) + 16);

namespace {

constexpr int kMaxElemSize = 2048;

// Bytes of n elements, or -1 when it does not fit the allocator's size type.
long long BlockBytes(const DArray* a, long long n) {
  long long bytes = n * a->nElemSize;
  // Rejects a negative count, a product that wrapped negative and any size above half of SIZE_MAX.
  if (n < 0 || bytes < 0 || static_cast<unsigned long long>(bytes) > SIZE_MAX / 2) return -1;
  return bytes;
}

}  // namespace

DArray* DArrayCreate(int elemSize, int initialCount, int growBy) {
  // Only growBy elements are allocated, so the initial count must fit in that first, zeroed block.
  if (elemSize < 1 || elemSize > kMaxElemSize || growBy < 1 || initialCount < 0 || initialCount > growBy)
    return nullptr;
  if (growBy > INT32_MAX / 2) return nullptr;
  auto* a = static_cast<DArray*>(std::calloc(1, sizeof(DArray)));
  if (!a) return nullptr;
  a->nElemSize = elemSize;
  long long bytes = BlockBytes(a, growBy);
  a->pData = bytes < 0 ? nullptr : static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (!a->pData) {
    std::free(a);
    return nullptr;
  }
  a->nGrowBy = growBy;
  a->nCapacity = growBy;
  a->nNextCapacity = 2 * growBy;
  a->nCount = initialCount;
  return a;
}

void DArrayDestroy(DArray* array) {
  if (!array) return;
  std::free(array->pData);
  std::free(array);
}

void* DArrayGetAt(const DArray* array, int i) {
  if (!array || i < 0 || i >= array->nCount) return nullptr;
  return array->pData + static_cast<size_t>(i) * static_cast<size_t>(array->nElemSize);
}

int DArrayRead(const DArray* array, int i, int n, void* out) {
  if (!array || !out || i < 0 || i >= array->nCount || n < 1) return 0;
  if (n > array->nCount - i) n = array->nCount - i;
  std::memcpy(out, DArrayGetAt(array, i), static_cast<size_t>(n) * static_cast<size_t>(array->nElemSize));
  return n;
}

int DArrayInsert(DArray* array, int i, int n, const void* src) {
  if (!array || !src || i < 0 || i > array->nCount || n < 1) return 0;
  long long newCount = static_cast<long long>(array->nCount) + n;
  if (newCount > INT32_MAX / 2) return 0;  // keeps nNextCapacity representable
  if (newCount > array->nCapacity) {
    // Takes the planned doubling when it is enough, else rounds up past newCount in steps of
    // growBy: with growBy 16 and capacity 32 (next 64), a count of 40 gets 64, and a count of 100
    // gets 16 * (100 / 16 + 1) = 112.
    long long capacity = newCount < array->nNextCapacity
                             ? array->nNextCapacity
                             : static_cast<long long>(array->nGrowBy) * (newCount / array->nGrowBy + 1);
    // Falls back to exactly newCount, which the check above keeps under the limit.
    if (capacity > INT32_MAX / 2) capacity = newCount;
    long long bytes = BlockBytes(array, capacity);
    if (bytes < 0) return 0;
    void* grown = std::realloc(array->pData, static_cast<size_t>(bytes));
    if (!grown) return 0;
    array->pData = static_cast<unsigned char*>(grown);
    array->nCapacity = static_cast<int>(capacity);
    array->nNextCapacity = static_cast<int>(2 * capacity);
  }
  const size_t elem = static_cast<size_t>(array->nElemSize);
  unsigned char* at = array->pData + static_cast<size_t>(i) * elem;
  // Source and destination overlap, hence memmove; appending (i == nCount) moves nothing.
  std::memmove(at + static_cast<size_t>(n) * elem, at, static_cast<size_t>(array->nCount - i) * elem);
  std::memcpy(at, src, static_cast<size_t>(n) * elem);
  array->nCount = static_cast<int>(newCount);
  return n;
}

int DArrayRemove(DArray* array, int i, int n) {
  if (!array || i < 0 || i >= array->nCount || n < 1) return 0;
  if (n > array->nCount - i) n = array->nCount - i;
  const size_t elem = static_cast<size_t>(array->nElemSize);
  unsigned char* at = array->pData + static_cast<size_t>(i) * elem;
  std::memmove(at, at + static_cast<size_t>(n) * elem, static_cast<size_t>(array->nCount - i - n) * elem);
  array->nCount -= n;
  return n;
}

int DArrayTake(DArray* array, int i, int n, void* out) {
  int read = DArrayRead(array, i, n, out);
  if (read == 0) return 0;
  // Removes exactly the number read, so out holds precisely what left the array.
  return DArrayRemove(array, i, read);
}
