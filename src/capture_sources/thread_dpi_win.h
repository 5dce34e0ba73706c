#pragma once

// The listing thread counts in physical pixels: its DPI awareness is per
// monitor for the listing and given back afterwards (the thread belongs to
// the host's pool).

namespace hx {

class ThreadDpiAwareness {
 public:
  // Per-monitor v2; where the system refuses it, per-monitor v1, whose
  // coordinates and sizes are the same physical pixels. Systems before
  // Windows 10 1607 lack the call: the process's own awareness (the
  // manifest's) stays.
  ThreadDpiAwareness();
  ~ThreadDpiAwareness();
  ThreadDpiAwareness(const ThreadDpiAwareness&) = delete;
  ThreadDpiAwareness& operator=(const ThreadDpiAwareness&) = delete;

  // Whether the thread is per-monitor aware now (for the tests).
  bool set() const { return previous_ != nullptr; }

 private:
  void* previous_ = nullptr;  // the thread's DPI_AWARENESS_CONTEXT before
};

}  // namespace hx
