#include "check_run.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "digest_list.h"
#include "lib/file_io.h"
#include "standard_streams.h"
#include "stdin_digest.h"
#include "tamso_sha256.h"

namespace tamso_sha256 {

namespace {

#ifndef TAMSO_SHA256_VERSION
#define TAMSO_SHA256_VERSION "unknown"
#endif

constexpr std::string_view help_text =
    "Checks the SHA-256 digests that each LIST gives for its files, line for line as\n"
    "sha256sum --check does, reading several files at once. With no LIST, or where LIST is -,\n"
    "reads standard input.\n";

// Whether a failure to open a file says that it does not exist.
bool is_missing(const IoError& error) {
  if (!error.has_system_code()) {
    return false;
  }
#if defined(_WIN32)
  return error.system_code() == 2 || error.system_code() == 3;  // no such file, no such path
#else
  return error.system_code() == ENOENT;
#endif
}

// The lines of one list, read through a buffer that grows only for a line longer than itself.
class ListInput {
 public:
  // The list named `name`, or standard input for "-".
  static std::variant<std::unique_ptr<ListInput>, IoError> open(const std::string& name) {
    if (name == "-") {
      return std::make_unique<ListInput>(std::nullopt);
    }
    auto opened = ReadOnlyFile::open(std::string_view(name));
    if (auto* error = std::get_if<IoError>(&opened)) {
      return *error;
    }
    return std::make_unique<ListInput>(std::move(std::get<ReadOnlyFile>(opened)));
  }

  explicit ListInput(std::optional<ReadOnlyFile> file) : file_(std::move(file)) {}

  struct End {};
  struct ReadFailed {};
  // The next line with its line feed (the last one may have none), valid until the next call.
  std::variant<std::string_view, End, ReadFailed> next_line() {
    for (;;) {
      const std::string_view data(buffer_.data() + start_, end_ - start_);
      const std::size_t line_feed = data.find('\n');
      if (line_feed != std::string_view::npos) {
        start_ += line_feed + 1;
        return data.substr(0, line_feed + 1);
      }
      if (at_end_) {
        if (data.empty()) {
          return End{};
        }
        start_ = end_;
        return data;
      }
      // Room for more after what is left of a line, which moves to the front. The buffer keeps its
      // size: it never shrinks, so that a read always has room.
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      if (end_ == buffer_.size()) {
        buffer_.resize(buffer_.size() * 2);
      }
      auto* free = reinterpret_cast<std::byte*>(buffer_.data() + end_);
      const ReadResult read = file_ ? file_->read(free, buffer_.size() - end_)
                                    : read_stdin(free, buffer_.size() - end_);
      if (std::holds_alternative<IoError>(read)) {
        return ReadFailed{};
      }
      const std::size_t count = std::get<std::size_t>(read);
      at_end_ = count == 0;
      end_ += count;
    }
  }

 private:
  std::optional<ReadOnlyFile> file_;  // none: standard input
  std::string buffer_ = std::string(64 * 1024, '\0');
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

// What the lists asked for, in list order, until it has been written.
struct Entry {
  enum class Kind { file, message, list_end };
  explicit Entry(Kind entry_kind) : kind(entry_kind) {}

  Kind kind;
  // A file: its name and expected digest, and its outcome once known (a file for the pool has
  // none until the pool hands it back).
  std::string name;
  std::string digest;
  std::optional<DigestOutcome> outcome;
  // A message: its line, for standard error.
  std::string text;
  // The end of a list: its name as messages quote it, and what its lines were.
  std::uint64_t improper_lines = 0;
  bool has_proper_line = false;
  bool read_failed = false;
};

class Check {
 public:
  explicit Check(const CheckOptions& options) : options_(options), lists_(options.lists) {
    if (lists_.empty()) {
      lists_.push_back("-");
    }
  }

  // The next file to read for the lists, or none when they are done; every line before it has been
  // taken, and what needs no file written where it can be.
  std::optional<std::string> next_path() {
    for (;;) {
      if (!input_) {
        if (next_list_ == lists_.size()) {
          return std::nullopt;
        }
        open_next_list();
        continue;
      }
      const auto line = input_->next_line();
      if (!std::holds_alternative<std::string_view>(line)) {
        Entry end(Entry::Kind::list_end);
        end.text = list_name_;
        end.improper_lines = improper_lines_;
        end.has_proper_line = has_proper_line_;
        end.read_failed = std::holds_alternative<ListInput::ReadFailed>(line);
        input_.reset();
        add(std::move(end));
        continue;
      }
      ++line_number_;
      ListLine parsed = line_reader_.read(std::get<std::string_view>(line));
      if (parsed.kind == ListLine::Kind::ignored) {
        continue;
      }
      ListedFile& file = parsed.listed_file;
      if (parsed.kind == ListLine::Kind::improper || (reading_stdin_ && file.name == "-")) {
        ++improper_lines_;
        if (options_.warn) {
          Entry warning(Entry::Kind::message);
          warning.text = list_name_ + ": " + std::to_string(line_number_) +
                         ": improperly formatted SHA256 checksum line\n";
          add(std::move(warning));
        }
        continue;
      }
      has_proper_line_ = true;
      Entry entry(Entry::Kind::file);
      entry.name = std::move(file.name);
      entry.digest = std::string(file.digest);
      if (entry.name == "-") {
        // Standard input is one stream: it is read here, in its turn.
        entry.outcome = hash_all_of_stdin();
        add(std::move(entry));
        continue;
      }
      std::string path = entry.name;
      add(std::move(entry));
      return path;
    }
  }

  // The outcome of the oldest file handed out by next_path.
  void take_outcome(const DigestOutcome& outcome) {
    entries_.front().outcome = outcome;
    write_ready();
  }

  bool all_passed() const { return all_passed_; }

 private:
  void open_next_list() {
    const std::string& name = lists_[next_list_++];
    reading_stdin_ = name == "-";
    list_name_ = quoted_name(reading_stdin_ ? "standard input" : name);
    line_number_ = 0;
    improper_lines_ = 0;
    has_proper_line_ = false;
    auto opened = ListInput::open(name);
    if (auto* error = std::get_if<IoError>(&opened)) {
      Entry message(Entry::Kind::message);
      message.text = list_name_ + ": " + display_text(*error) + "\n";
      add(std::move(message));
      all_passed_ = false;
      return;
    }
    input_ = std::move(std::get<std::unique_ptr<ListInput>>(opened));
  }

  void add(Entry entry) {
    entries_.push_back(std::move(entry));
    write_ready();
  }

  // Writes the entries from the oldest on, up to the first file whose outcome is still to come.
  void write_ready() {
    while (!entries_.empty()) {
      Entry& entry = entries_.front();
      if (entry.kind == Entry::Kind::file && !entry.outcome) {
        return;
      }
      write(entry);
      entries_.pop_front();
    }
  }

  void write(const Entry& entry) {
    switch (entry.kind) {
      case Entry::Kind::message:
        write_stderr(entry.text);
        break;
      case Entry::Kind::file:
        write_file_line(entry);
        break;
      case Entry::Kind::list_end:
        write_list_end(entry);
        break;
    }
  }

  void write_file_line(const Entry& entry) {
    const bool silent = options_.verbosity == Verbosity::status;
    if (const auto* error = std::get_if<IoError>(&*entry.outcome)) {
      if (options_.ignore_missing && is_missing(*error)) {
        return;
      }
      ++unreadable_;
      write_stderr(quoted_name(entry.name) + ": " + display_text(*error) + "\n");
      if (!silent) {
        write_stdout(escaped_name(entry.name) + ": FAILED open or read\n");
      }
      return;
    }
    const bool matched = digest_matches(entry.digest, std::get<DigestText>(*entry.outcome).view());
    if (matched) {
      verified_ = true;
    } else {
      ++mismatched_;
    }
    if (!silent && (!matched || options_.verbosity != Verbosity::quiet)) {
      write_stdout(escaped_name(entry.name) + (matched ? ": OK\n" : ": FAILED\n"));
    }
  }

  static std::string count_of(std::uint64_t count, std::string_view one, std::string_view many) {
    return "WARNING: " + std::to_string(count) + " " + std::string(count == 1 ? one : many) + "\n";
  }

  void write_list_end(const Entry& end) {
    const std::uint64_t unreadable = std::exchange(unreadable_, 0);
    const std::uint64_t mismatched = std::exchange(mismatched_, 0);
    const bool verified = std::exchange(verified_, false);
    if (end.read_failed) {
      write_stderr(end.text + ": read error\n");
      all_passed_ = false;
      return;
    }
    if (!end.has_proper_line) {
      write_stderr(end.text + ": no properly formatted checksum lines found\n");
      all_passed_ = false;
      return;
    }
    if (options_.verbosity != Verbosity::status) {
      if (end.improper_lines != 0) {
        write_stderr(count_of(end.improper_lines, "line is improperly formatted",
                              "lines are improperly formatted"));
      }
      if (unreadable != 0) {
        write_stderr(count_of(unreadable, "listed file could not be read",
                              "listed files could not be read"));
      }
      if (mismatched != 0) {
        write_stderr(count_of(mismatched, "computed checksum did NOT match",
                              "computed checksums did NOT match"));
      }
      if (options_.ignore_missing && !verified) {
        write_stderr(end.text + ": no file was verified\n");
      }
    }
    if (!verified || unreadable != 0 || mismatched != 0 ||
        (options_.strict && end.improper_lines != 0)) {
      all_passed_ = false;
    }
  }

  const CheckOptions& options_;
  std::vector<std::string> lists_;
  std::size_t next_list_ = 0;
  ListLineReader line_reader_;  // one for every list: the form the first line takes holds for all

  // The list being read.
  std::unique_ptr<ListInput> input_;
  bool reading_stdin_ = false;
  std::string list_name_;
  std::uint64_t line_number_ = 0;
  std::uint64_t improper_lines_ = 0;
  bool has_proper_line_ = false;

  // The entries not yet written, oldest first, and what the written ones of the list being
  // written came to.
  std::deque<Entry> entries_;
  std::uint64_t unreadable_ = 0;
  std::uint64_t mismatched_ = 0;
  bool verified_ = false;
  bool all_passed_ = true;
};

}  // namespace

ExitStatus run_check(const CheckOptions& options) {
  Check check(options);
  if (options.sequential) {
    while (const std::optional<std::string> path = check.next_path()) {
      check.take_outcome(sha256_file(*path));
    }
  } else {
    sha256_files_each(
        [&check] { return check.next_path(); },
        [&check](std::string_view, const DigestOutcome& outcome) { check.take_outcome(outcome); });
  }
  return check.all_passed() ? exit_success : exit_unreadable_input;
}

ExitStatus run_check_program(std::span<const std::string> arguments) {
  const CheckCommandLine command_line =
      parse_check_command_line(arguments.empty() ? arguments : arguments.subspan(1));
  switch (command_line.action) {
    case CheckCommandLine::Action::help:
      write_stdout(check_usage_text.substr(0, check_usage_text.find('\n') + 1));
      write_stdout(help_text);
      write_stdout(check_usage_text.substr(check_usage_text.find('\n') + 1));
      return exit_success;
    case CheckCommandLine::Action::version:
      write_stdout("tamso-sha256-check " TAMSO_SHA256_VERSION "\n");
      return exit_success;
    case CheckCommandLine::Action::usage_error:
      write_stderr(command_line.error + "\n");
      write_stderr(check_usage_text);
      return exit_usage;
    case CheckCommandLine::Action::check:
      return run_check(command_line.options);
  }
  return exit_usage;
}

}  // namespace tamso_sha256
