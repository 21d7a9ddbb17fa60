// A small per-thread stock of released element nodes and short text buffers, which node
// creation takes before it asks the allocator. A list that adds and deletes elements in turn
// (a queue, an editing session, the self tests) then costs no allocation at all in the steady
// state. Internal to the library.
//
// The stock is bounded: kNodes nodes and, for each exact size from 1 to kTextSizes bytes,
// kTextsPerSize buffers. A buffer is handed out only for a text of exactly its size, so every
// element still owns a buffer of exactly len + 1 bytes. Each thread has its own stock, released
// when the thread exits (the main thread's stays with the process to its end). It comes into
// being without an allocation. Its storage is a trivial thread-local object, and its release at
// thread exit is a thread-specific value, which glibc keeps in the thread itself: a
// thread_local destructor glibc registers on the heap, and aborts without memory for it. Under
// AddressSanitizer the blocks in stock are poisoned, so a use after release is reported as it
// would be for a freed block. Under valgrind's memcheck the stock stays off, so that memcheck
// sees each block freed as it is released and reports a use after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stringlist/string_list.h>

#if defined(__SANITIZE_ADDRESS__)
#define STRINGLIST_POISON_STOCK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STRINGLIST_POISON_STOCK 1
#endif
#endif
#ifdef STRINGLIST_POISON_STOCK
#include <sanitizer/asan_interface.h>
#endif

namespace stringlist::node_stock {

inline constexpr std::size_t kNodes = 32;
inline constexpr std::size_t kTextSizes = 32;
inline constexpr std::size_t kTextsPerSize = 32;

// A node (its fields undefined) or a buffer of exactly `size` bytes from this thread's stock,
// or null when there is none.
inline ListNode *TakeNode() noexcept;
inline char *TakeText(std::size_t size) noexcept;

// Puts a released node, or a buffer of `size` bytes (allocated by new char[size]), in stock.
// False when the stock has no room for it (or is off): the caller deletes it then.
inline bool KeepNode(ListNode *node) noexcept;
inline bool KeepText(char *text, std::size_t size) noexcept;

// Both at once: an element's text buffer (of len + 1 bytes) and its node, when the stock is open
// and has room for both; false (and nothing kept) otherwise.
inline bool KeepElement(ListNode *node) noexcept;

// Whether the program runs under valgrind's memcheck (the stock stays off then).
bool UnderMemcheck() noexcept;

// Deletes every block in this thread's stock.
void Release() noexcept;

// --- The fast paths, inline: a few loads and stores each -----------------------------------

enum class State : std::uint8_t {
  kUnregistered, // nothing kept yet: the release at thread exit is not registered
  kOpen,
  kOff,    // turned off (by the allocation-failure tests), or its release could not be registered
  kClosed, // the thread is exiting: nothing is kept any more
};

// Trivial and zero-initialized (empty, unregistered), so that reaching it costs no guard.
struct Stock {
  ListNode *nodes[kNodes];
  char *texts[kTextSizes][kTextsPerSize];
  std::uint8_t textCounts[kTextSizes];
  std::uint8_t nodeCount;
  State state;
};

extern constinit thread_local Stock stock;

// Registers the release at thread exit on the first block kept; false when the stock is off
// or closed, or the release cannot be registered (then it stays off).
bool OpenStock() noexcept;

inline void Poison([[maybe_unused]] const void *block, [[maybe_unused]] std::size_t size) noexcept {
#ifdef STRINGLIST_POISON_STOCK
  ASAN_POISON_MEMORY_REGION(block, size);
#endif
}

inline void Unpoison([[maybe_unused]] const void *block,
                     [[maybe_unused]] std::size_t size) noexcept {
#ifdef STRINGLIST_POISON_STOCK
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

inline ListNode *TakeNode() noexcept {
  if (stock.nodeCount == 0) {
    return nullptr;
  }
  ListNode *node = stock.nodes[--stock.nodeCount];
  Unpoison(node, sizeof(ListNode));
  return node;
}

inline char *TakeText(std::size_t size) noexcept {
  // size - 1 wraps for 0, so one comparison rejects both ends.
  const std::size_t slot = size - 1;
  if (slot >= kTextSizes || stock.textCounts[slot] == 0) {
    return nullptr;
  }
  char *text = stock.texts[slot][--stock.textCounts[slot]];
  Unpoison(text, size);
  return text;
}

inline bool KeepNode(ListNode *node) noexcept {
  if (stock.nodeCount == kNodes || (stock.state != State::kOpen && !OpenStock())) {
    return false;
  }
  Poison(node, sizeof(ListNode));
  stock.nodes[stock.nodeCount++] = node;
  return true;
}

inline bool KeepText(char *text, std::size_t size) noexcept {
  const std::size_t slot = size - 1;
  if (slot >= kTextSizes || stock.textCounts[slot] == kTextsPerSize ||
      (stock.state != State::kOpen && !OpenStock())) {
    return false;
  }
  Poison(text, size);
  stock.texts[slot][stock.textCounts[slot]++] = text;
  return true;
}

inline bool KeepElement(ListNode *node) noexcept {
  const auto slot = static_cast<std::size_t>(node->len); // the text's size - 1
  // A full node stock is the usual refusal (a long list being released): tested first.
  if (stock.state != State::kOpen || stock.nodeCount == kNodes || slot >= kTextSizes ||
      stock.textCounts[slot] == kTextsPerSize) {
    return false;
  }
  Poison(node->str, slot + 1);
  stock.texts[slot][stock.textCounts[slot]++] = node->str;
  Poison(node, sizeof(ListNode));
  stock.nodes[stock.nodeCount++] = node;
  return true;
}

} // namespace stringlist::node_stock
