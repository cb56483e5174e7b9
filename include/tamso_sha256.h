#pragma once

// The tamso-sha256 library: SHA-256 digests of files, one at a time or many at once on a pool of
// worker threads, and the digest engine beneath them. Everything a user of the library needs is
// here; the headers in src/lib are the library's own.

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error \
    "tamso_sha256.h needs C++20 (-std=c++20, or target_compile_features(... cxx_std_20) in CMake)"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What a shared build of the library exports (TAMSO_SHA256_SHARED, which its users are given with
// it); nothing in a static one.
#if defined(TAMSO_SHA256_SHARED) && defined(_WIN32)
#if defined(TAMSO_SHA256_BUILDING)
#define TAMSO_SHA256_API __declspec(dllexport)
#else
#define TAMSO_SHA256_API __declspec(dllimport)
#endif
#elif defined(TAMSO_SHA256_SHARED)
#define TAMSO_SHA256_API __attribute__((visibility("default")))
#else
#define TAMSO_SHA256_API
#endif

namespace tamso_sha256 {

// ---- Failures

/// Failures that have a fixed text of their own instead of a system error code.
inline constexpr std::string_view nul_in_file_name_text =
    "file name contained an unexpected NUL byte";
inline constexpr std::string_view nul_in_windows_string_text =
    "strings passed to WinAPI cannot contain NULs";

/// An I/O failure: either the system's error code (errno, or a Windows system error code) or a
/// fixed text for a failure that no system call reported.
class IoError {
 public:
  static constexpr IoError from_system(std::int32_t code) {
    return IoError(Kind::system_code, code, {});
  }
  /// `text` must outlive the error (in practice: a constant).
  static constexpr IoError from_text(std::string_view text) {
    return IoError(Kind::fixed_text, 0, text);
  }

  [[nodiscard]] constexpr bool has_system_code() const { return kind_ == Kind::system_code; }
  [[nodiscard]] constexpr std::int32_t system_code() const { return code_; }
  [[nodiscard]] constexpr std::string_view fixed_text() const { return text_; }

  constexpr bool operator==(const IoError& other) const {
    return kind_ == other.kind_ && code_ == other.code_ && text_ == other.text_;
  }

 private:
  enum class Kind : std::uint8_t { system_code, fixed_text };

  constexpr IoError(Kind kind, std::int32_t code, std::string_view text)
      : kind_(kind), code_(code), text_(text) {}

  Kind kind_;
  std::int32_t code_;
  std::string_view text_;
};

/// How an I/O error reads in the program's error lines: a fixed text alone, or the system's message
/// for the code (strerror_r's on Linux and macOS, FormatMessageW's in UTF-8 on Windows, without its
/// closing line break) followed by " (os error N)".
[[nodiscard]] TAMSO_SHA256_API std::string display_text(const IoError& error);

// ---- Abnormal failures

/// A place in the source code, taken where a function with it as a default argument is called.
struct SourcePosition {
  const char* file;
  unsigned line;

  static constexpr SourcePosition here(const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

/// A failure that ends the program abnormally: not a bad input, but something the program cannot
/// go on from, such as a worker thread that cannot be started. It remembers the thread it arose on
/// and where, so that the thread that finally reports it (the main thread, when it was carried
/// over from a worker) can say so. sha256_files_parallel throws it.
class TAMSO_SHA256_API Failure : public std::exception {
 public:
  /// A failure raised on the calling thread at `where`.
  explicit Failure(std::string message, SourcePosition where = SourcePosition::here());

  /// A failure made from an exception of someone else's, whose throw site is not known: its
  /// position is where it was caught, and the report says so.
  static Failure caught(std::string message, SourcePosition where = SourcePosition::here());

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  /// The name of the thread it arose on: "worker N" for the pool's N-th worker, "main" for the
  /// process's main thread (the one the library's static objects were made on), and "thread T"
  /// for any other thread, T its system number (thread_number()).
  const std::string& thread_name() const { return thread_name_; }
  /// The system's number of that thread.
  std::uint64_t thread_number() const { return thread_number_; }
  SourcePosition where() const { return where_; }
  /// Whether where() is where the failure was caught, not where it arose.
  bool where_is_catch_site() const { return where_is_catch_site_; }
  /// The stack where the failure arose, innermost first; empty unless the environment asked for
  /// backtraces (TAMSO_SHA256_BACKTRACE set, and not to 0).
  const std::vector<std::uintptr_t>& backtrace() const { return backtrace_; }

 private:
  std::string message_;
  std::string thread_name_;
  std::uint64_t thread_number_;
  SourcePosition where_;
  bool where_is_catch_site_ = false;
  std::vector<std::uintptr_t> backtrace_;
};

// ---- The engine

/// The 32-byte result of SHA-256, in the byte type of the message.
using Sha256Digest = std::array<std::byte, 32>;

/// An incremental SHA-256 computation (FIPS 180-4). The digest depends only on the concatenation
/// of the bytes given to update(), not on how they are cut.
class TAMSO_SHA256_API Sha256 {
 public:
  /// Uses the fastest engine that this processor supports (probed once per process).
  Sha256() noexcept;

  /// Adds bytes to the message. Performance-critical: whole blocks go to the engine straight from
  /// `data`, without a copy.
  void update(std::span<const std::byte> data) noexcept;

  /// The digest of the message given so far: the padding goes through a copy of the state, and the
  /// object is left as it was. So finish() again gives the same digest, and update() after it goes
  /// on with the same message (finish() then gives the digest of all of it).
  [[nodiscard]] Sha256Digest finish() const noexcept;

 private:
  // The compression of whole 64-byte blocks into the state: one of the library's engines.
  using Compress = void (*)(std::uint32_t state[8], const std::byte* blocks,
                            std::size_t block_count);
  explicit Sha256(Compress compress) noexcept;
  // The library's own tests, fuzzer and benchmark run each engine through this
  // (src/lib/sha256_impl.h).
  friend Sha256 sha256_with_engine(Compress compress) noexcept;

  Compress compress_;
  std::uint32_t state_[8];
  std::uint64_t message_size_ = 0;  // in bytes
  std::size_t buffered_ = 0;        // bytes of a partial block held in block_
  std::byte block_[64];
};

// ---- Digests of files

/// The digest text: the 64-character lowercase hexadecimal form of a SHA-256 digest.
struct DigestText {
  std::array<char, 64> characters;

  [[nodiscard]] std::string_view view() const { return {characters.data(), characters.size()}; }
  bool operator==(const DigestText&) const = default;
};

/// Encodes a digest as its digest text.
[[nodiscard]] TAMSO_SHA256_API DigestText digest_text(const Sha256Digest& digest) noexcept;

/// What became of one input: its digest text, or the failure that stopped it.
using DigestOutcome = std::variant<DigestText, IoError>;

/// Every read of a file asks for this many bytes, with one exception on Linux and macOS: a read
/// that the file refuses for want of memory (ENOMEM, as Linux's sysctl files refuse reads over
/// 4 MiB) is asked again for 4,096 bytes, and the read after it asks for this many again.
inline constexpr std::size_t read_buffer_size = 8 * 1024 * 1024;

/// The digest text of the file at `path` (bytes on Linux and macOS, UTF-8 on Windows), streamed
/// through one read buffer: reads of read_buffer_size bytes until a read returns nothing, so a
/// regular file of S bytes takes ceil(S / 8 MiB) + 1 reads. A failure to open or read is the
/// outcome; nothing is retried but an interrupted open, and a read that a file refuses for its
/// size (a Linux sysctl file refuses 8 MiB for want of memory, and is then read a page at a time).
/// On Linux, after each read that fills the buffer, the system is asked to read the next buffer's
/// worth ahead while this one is hashed. Safe to call on many threads at once.
///
/// Each calling thread keeps one read buffer, made the first time it has a file open and kept for
/// the thread's life, so that many small files do not each pay for 8 MiB of fresh memory. On Linux
/// it is aligned to a huge page and advised to be backed by them (MADV_HUGEPAGE), where the system
/// has transparent huge pages. A buffer that cannot be had throws std::bad_alloc (the tamso-sha256
/// program ends instead).
[[nodiscard]] TAMSO_SHA256_API DigestOutcome sha256_file(std::string_view path);

/// sha256_file of a path as the standard library holds it: its bytes on Linux and macOS, and on
/// Windows its UTF-16 units, opened as the same name given in UTF-8 would be (a relative or long
/// path through its absolute `\\?\` form). A name the UTF-8 form cannot carry (a lone surrogate)
/// is opened as it is.
[[nodiscard]] TAMSO_SHA256_API DigestOutcome sha256_file(const std::filesystem::path& path);

/// The same for a C string and a std::string (which would otherwise fit both forms above).
[[nodiscard]] inline DigestOutcome sha256_file(const char* path) {
  return sha256_file(std::string_view(path));
}
[[nodiscard]] inline DigestOutcome sha256_file(const std::string& path) {
  return sha256_file(std::string_view(path));
}

/// The outcome of sha256_file for every path, in the order of the paths. Two or more paths are
/// digested on the process's worker pool (made at the first call), at most one file per worker at
/// a time, while the calling thread sleeps until all are done; one path is digested on the calling
/// thread. A failed file only fills its own position. A failure of the pool itself (a worker
/// thread that cannot be started) or inside a worker is thrown here, after all workers have
/// stopped, as a Failure that names the thread it arose on.
///
/// The pool runs one call at a time. A call made while another thread's call has the pool waits
/// until that whole call has ended (all of its files, however large), and only then starts its
/// own: its workers are not shared with the other call's, even those that sit idle at its end.
/// Threads that each need a prompt answer for a few files can call sha256_file themselves.
///
/// In the child of a fork() the first call makes the child a pool of its own; the parent's pool is
/// left as it was.
[[nodiscard]] TAMSO_SHA256_API std::vector<DigestOutcome> sha256_files_parallel(
    std::span<const std::string_view> paths);

/// The same for paths as the standard library holds them (see sha256_file above).
[[nodiscard]] TAMSO_SHA256_API std::vector<DigestOutcome> sha256_files_parallel(
    std::span<const std::filesystem::path> paths);

/// The same for a list in braces, sha256_files_parallel({"a.txt", "b.txt"}), and for strings.
[[nodiscard]] inline std::vector<DigestOutcome> sha256_files_parallel(
    std::initializer_list<std::string_view> paths) {
  return sha256_files_parallel(std::span<const std::string_view>(paths.begin(), paths.size()));
}
[[nodiscard]] inline std::vector<DigestOutcome> sha256_files_parallel(
    const std::vector<std::string>& paths) {
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  return sha256_files_parallel(std::span<const std::string_view>(views));
}

// ---- Digests of a stream of files, in order

/// The most paths that sha256_files_each holds at once: those being read and those read or waiting
/// whose outcome has not yet been handed back.
inline constexpr std::size_t files_each_window = 256;

/// Gives sha256_files_each its next path (bytes on Linux and macOS, UTF-8 on Windows), or
/// std::nullopt when there are no more.
using NextPath = std::function<std::optional<std::string>()>;

/// Takes one outcome of sha256_files_each, with the path it is for.
using TakeOutcome = std::function<void(std::string_view path, const DigestOutcome& outcome)>;

/// The outcome of sha256_file for every path that `next_path` gives, handed to `take_outcome` in
/// the order of the paths, each as soon as it and all before it are done: the first outcomes come
/// long before the last path is read, and memory holds at most files_each_window paths however
/// many there are. The files are digested on the process's worker pool (as sha256_files_parallel
/// digests them, at most one file per worker at a time); both callbacks run on the calling thread,
/// which asks for the next path whenever the window has room and hands back every outcome that is
/// ready before it asks. A failure of the pool or inside a worker is thrown here as a Failure that
/// names the thread it arose on, and an exception from a callback is thrown on; either way, after
/// every worker has stopped. The pool runs one job at a time: the callbacks must not call this
/// function or sha256_files_parallel.
TAMSO_SHA256_API void sha256_files_each(const NextPath& next_path, const TakeOutcome& take_outcome);

}  // namespace tamso_sha256
