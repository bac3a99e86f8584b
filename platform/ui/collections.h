// The framework's simple arrays the system uses: CUIntArray and CPtrArray.
// Indexes are int; an index out of range is ignored by the setters and gives a
// zero value from the getters (the framework asserts there). No wxWidgets here.
#pragma once

#include <vector>

#include "platform/win/types.h"

namespace ui {

template <class T>
class SimpleArray {
 public:
  int GetSize() const { return static_cast<int>(v_.size()); }
  int GetCount() const { return GetSize(); }
  int GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return v_.empty(); }
  // New size; new elements are zero.
  void SetSize(int size) { v_.resize(size < 0 ? 0 : static_cast<size_t>(size), T{}); }
  void RemoveAll() { v_.clear(); }

  T GetAt(int i) const { return InRange(i) ? v_[static_cast<size_t>(i)] : T{}; }
  void SetAt(int i, T value) {
    if (InRange(i)) v_[static_cast<size_t>(i)] = value;
  }
  // Sets an element, growing the array as needed.
  void SetAtGrow(int i, T value) {
    if (i < 0) return;
    if (i >= GetSize()) SetSize(i + 1);
    v_[static_cast<size_t>(i)] = value;
  }
  T& ElementAt(int i) { return v_.at(static_cast<size_t>(i)); }
  T operator[](int i) const { return GetAt(i); }
  T& operator[](int i) { return ElementAt(i); }
  const T* GetData() const { return v_.data(); }
  T* GetData() { return v_.data(); }

  // Index of the new element.
  int Add(T value) {
    v_.push_back(value);
    return GetSize() - 1;
  }
  void InsertAt(int i, T value, int count = 1) {
    if (i < 0 || count <= 0) return;
    if (i > GetSize()) SetSize(i);
    v_.insert(v_.begin() + i, static_cast<size_t>(count), value);
  }
  void RemoveAt(int i, int count = 1) {
    if (!InRange(i) || count <= 0) return;
    int end = i + count > GetSize() ? GetSize() : i + count;
    v_.erase(v_.begin() + i, v_.begin() + end);
  }

 private:
  bool InRange(int i) const { return i >= 0 && i < GetSize(); }
  std::vector<T> v_;
};

}  // namespace ui

class CUIntArray : public ui::SimpleArray<UINT> {};
class CPtrArray : public ui::SimpleArray<void*> {};
