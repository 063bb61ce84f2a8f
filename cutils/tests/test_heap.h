// Allocation callbacks for the container tests: they count blocks, can be told to fail, and check
// that every release gives back a live block.
#ifndef CUTILS_TEST_HEAP_H
#define CUTILS_TEST_HEAP_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unordered_map>

namespace cutils_test {

class TestHeap {
public:
  TestHeap() { current_ = this; }
  ~TestHeap() {
    for (auto &block : live_)
      free(block.first);
    current_ = nullptr;
  }

  static void *alloc(void *user_data, size_t size) {
    auto *heap = static_cast<TestHeap *>(user_data);
    if (heap->fail_from_ >= 0 && heap->allocations_ >= heap->fail_from_)
      return nullptr;
    ++heap->allocations_;
    void *block = malloc(size ? size : 1);
    heap->live_[block] = size;
    return block;
  }

  static void release(void *block) {
    ASSERT_NE(current_, nullptr);
    auto it = current_->live_.find(block);
    ASSERT_NE(it, current_->live_.end()) << "release of a block that is not live";
    current_->live_.erase(it);
    ++current_->releases_;
    free(block);
  }

  // Allocations from the n-th one on (counting successful ones so far) fail.
  void failFrom(long n) { fail_from_ = n; }
  void failNext() { fail_from_ = allocations_; }
  void stopFailing() { fail_from_ = -1; }

  long allocations() const { return allocations_; }
  long releases() const { return releases_; }
  size_t liveBlocks() const { return live_.size(); }
  size_t sizeOf(void *block) const {
    auto it = live_.find(block);
    return it == live_.end() ? 0 : it->second;
  }

private:
  static inline TestHeap *current_ = nullptr;
  std::unordered_map<void *, size_t> live_;
  long allocations_ = 0;
  long releases_ = 0;
  long fail_from_ = -1;
};

} // namespace cutils_test

#endif
