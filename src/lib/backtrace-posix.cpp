#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <memory>

#if defined(__APPLE__)
#include <pthread.h>
#else
#include <unistd.h>
#endif

#include "backtrace.h"

#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define TAMSO_SHA256_HAVE_DLADDR 1
#endif

namespace tamso_sha256 {

namespace {

_Unwind_Reason_Code collect_frame(_Unwind_Context* context, void* frames) {
  const std::uintptr_t address = _Unwind_GetIP(context);
  auto& list = *static_cast<std::vector<std::uintptr_t>*>(frames);
  if (address != 0) {
    list.push_back(address);
  }
  return list.size() < 128 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

}  // namespace

std::uint64_t current_thread_number() {
#if defined(__APPLE__)
  std::uint64_t number = 0;
  pthread_threadid_np(nullptr, &number);
  return number;
#else
  return static_cast<std::uint64_t>(gettid());
#endif
}

std::vector<std::uintptr_t> capture_backtrace() {
  std::vector<std::uintptr_t> frames;
  frames.reserve(32);
  _Unwind_Backtrace(collect_frame, &frames);
  return frames;
}

std::string symbol_name(std::uintptr_t address) {
#if TAMSO_SHA256_HAVE_DLADDR
  Dl_info info;
  // A return address points past its call; one byte back is still inside the caller.
  if (dladdr(reinterpret_cast<void*>(address - 1), &info) == 0 || info.dli_sname == nullptr) {
    return {};
  }
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(info.dli_sname);
#else
  (void)address;
  return {};
#endif
}

}  // namespace tamso_sha256
