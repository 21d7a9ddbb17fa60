// Support: the interrupt flag of this thread's lists (stringlist::SetInterruptFlag), set at
// once, after a while, or once so many allocations have been made, as Ctrl-C sets it while a
// long operation runs.
#pragma once

#include "alloc_failure.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ios>
#include <sstream>
#include <stringlist/string_list.h>
#include <thread>

// This thread's lists look at the flag while one lives, and at none afterwards.
class GivenInterruptFlag {
public:
  explicit GivenInterruptFlag(bool set = false) : flag_(set) {
    stringlist::SetInterruptFlag(&flag_);
  }
  ~GivenInterruptFlag() { stringlist::SetInterruptFlag(nullptr); }
  GivenInterruptFlag(const GivenInterruptFlag &) = delete;
  GivenInterruptFlag &operator=(const GivenInterruptFlag &) = delete;

  stringlist::InterruptFlag &Flag() { return flag_; }

private:
  stringlist::InterruptFlag flag_;
};

// Sets `flag` from another thread, after `delay` or once `allocations` more have been made than
// when it begins (whichever it is given), unless it ends first. Built with the operation's
// arguments, and ended once the operation has returned.
class RaiseLater {
public:
  RaiseLater(stringlist::InterruptFlag &flag, std::chrono::milliseconds delay)
      : thread_([this, &flag, until = std::chrono::steady_clock::now() + delay] {
          while (!stop_.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
          }
          flag.store(true);
        }) {}
  RaiseLater(stringlist::InterruptFlag &flag, std::int64_t allocations)
      : thread_([this, &flag, target = TotalAllocations() + allocations] {
          while (!stop_.load() && TotalAllocations() < target) {
          }
          flag.store(true);
        }) {}
  ~RaiseLater() {
    stop_ = true;
    thread_.join();
  }
  RaiseLater(const RaiseLater &) = delete;
  RaiseLater &operator=(const RaiseLater &) = delete;

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A string stream's buffer that sets `flag` once it has been given `texts` texts: the output
// operator writes each text in one piece, and its line feed on its own.
class RaisingStreamBuffer : public std::stringbuf {
public:
  RaisingStreamBuffer(stringlist::InterruptFlag &flag, std::int64_t texts)
      : flag_(flag), left_(texts) {}

private:
  std::streamsize xsputn(const char *bytes, std::streamsize count) override {
    if (--left_ <= 0) {
      flag_.store(true);
    }
    return std::stringbuf::xsputn(bytes, count);
  }

  stringlist::InterruptFlag &flag_;
  std::int64_t left_;
};
