// Support: the allocation counters and the failure fixture, which the replaced operator new and
// delete (counting_allocator.cpp) report to.
#include "alloc_failure.h"

#include "allocation_counts.h"
#include "node_stock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <stringlist/string_list.h>

namespace node_stock = stringlist::node_stock;

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> total{0};
std::atomic<std::int64_t> requested{0};
std::atomic<std::int64_t> failAt{0}; // the total count at which to fail, 0 for never
std::atomic<bool> triggered{false};
std::atomic<bool> armed{false}; // a FailAllocation exists
std::atomic<std::size_t> largest{0};
std::atomic<bool> installed{false}; // the replaced operator new is linked in

void NoteSize(std::size_t size) {
  requested += static_cast<std::int64_t>(size);
  std::size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}

bool ShouldFail() {
  const std::int64_t number = ++total;
  const std::int64_t target = failAt.load();
  if (target != 0 && number == target) {
    triggered = true;
    return true;
  }
  return false;
}

// The tests' own switch of the calling thread's stock, through its state. While it is off,
// every node and buffer that node creation uses is allocated and deleted for real. A stock
// closed at the thread's exit stays closed.
void TurnStockOff() {
  if (node_stock::stock.state != node_stock::State::kClosed) {
    node_stock::Release();
    node_stock::stock.state = node_stock::State::kOff;
  }
}

void TurnStockOn() {
  if (node_stock::stock.state == node_stock::State::kOff) {
    node_stock::stock.state = node_stock::State::kUnregistered; // opened at the next block kept
  }
}

[[noreturn]] void Abort(const char *message) {
  std::fputs(message, stderr);
  std::abort();
}

// Fills the stock with nodes alone: those of elements whose texts are one byte too long for
// it, released.
void WarmStock() {
  node_stock::Release();
  char tooLong[node_stock::kTextSizes + 1];
  std::memset(tooLong, 'w', node_stock::kTextSizes);
  tooLong[node_stock::kTextSizes] = '\0';
  stringlist::StringList list;
  for (std::size_t made = 0; made < node_stock::kNodes; ++made) {
    list.AddToTail(tooLong);
  }
  list.Clean();
  if (node_stock::stock.nodeCount != node_stock::kNodes) {
    Abort("FailAllocation: the stock of released nodes could not be warmed\n");
  }
}

} // namespace

std::span<const StockState> SweptStockStates() {
  static constexpr std::array kBoth{StockState::kOff, StockState::kWarm};
  return std::span(kBoth).first(node_stock::UnderMemcheck() ? 1 : 2);
}

const char *NameOf(StockState state) {
  return state == StockState::kOff ? "stock off" : "stock warm";
}

namespace allocation_counts {

void Installed() noexcept {
  installed = true;
}

void *Allocate(std::size_t size) noexcept {
  NoteSize(size);
  if (ShouldFail()) {
    return nullptr;
  }
  void *memory = std::malloc(size == 0 ? 1 : size);
  if (memory != nullptr) {
    ++live;
  }
  return memory;
}

void *AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  NoteSize(size);
  if (ShouldFail()) {
    return nullptr;
  }
  const auto align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  void *memory = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (memory != nullptr) {
    ++live;
  }
  return memory;
}

void Release(void *memory) noexcept {
  if (memory != nullptr) {
    --live;
    std::free(memory);
  }
}

} // namespace allocation_counts

std::int64_t LiveAllocations() {
  node_stock::Release();
  return live.load();
}
std::int64_t TotalAllocations() {
  node_stock::Release();
  return total.load();
}
std::int64_t RequestedBytes() {
  node_stock::Release();
  return requested.load();
}
std::size_t LargestAllocation() {
  return largest.load();
}
void ResetLargestAllocation() {
  largest = 0;
}

FailAllocation::FailAllocation(std::int64_t k, StockState stock) {
  // Without the replaced operator new nothing would fail, and a sweep would pass unseen.
  if (!installed) {
    Abort("FailAllocation needs the counting allocator: link stringlist_counting_allocator\n");
  }
  // An inner scope would move the failure and its end would cancel the outer one: the outer
  // sweep would go on as if its k-th allocation had been reached or not reached at will.
  if (armed.exchange(true)) {
    Abort("FailAllocation does not nest: another one is still in scope\n");
  }
  if (stock == StockState::kWarm) {
    WarmStock();
  } else {
    TurnStockOff();
  }
  triggered = false;
  failAt = total.load() + k;
}

FailAllocation::~FailAllocation() {
  failAt = 0;
  TurnStockOn();
  armed = false;
}

bool FailAllocation::Triggered() const {
  return triggered.load();
}
