#include "windows_support.h"

#include "backtrace.h"

namespace tamso_sha256 {

std::uint64_t current_thread_number() {
  return GetCurrentThreadId();
}

std::vector<std::uintptr_t> capture_backtrace() {
  std::vector<std::uintptr_t> frames;
  // Older systems take fewer than 63 frames, skipped ones included, per call; on those the
  // second round captures nothing and the trace simply stops there.
  constexpr DWORD frames_per_call = 62;
  constexpr std::size_t most_frames = 128;
  void* addresses[frames_per_call];
  while (frames.size() < most_frames) {
    const WORD captured = RtlCaptureStackBackTrace(static_cast<DWORD>(frames.size()),
                                                   frames_per_call, addresses, nullptr);
    for (WORD i = 0; i < captured; ++i) {
      if (addresses[i] != nullptr) {
        frames.push_back(reinterpret_cast<std::uintptr_t>(addresses[i]));
      }
    }
    if (captured < frames_per_call) {
      break;
    }
  }
  return frames;
}

// Names would need the debugging-help library and symbol files that a release does not ship;
// the addresses are still there to look up.
std::string symbol_name(std::uintptr_t /*address*/) {
  return {};
}

}  // namespace tamso_sha256
