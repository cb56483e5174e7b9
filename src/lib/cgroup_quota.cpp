#include "cgroup_quota.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace tamso_sha256 {

namespace {

enum class CgroupVersion { v1, v2 };

// The kernel writes these files as one short line; anything much longer is not one of them, and
// refusing it keeps a strange file from costing more than a few kilobytes.
constexpr std::size_t max_control_file_size = 4096;

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

// Keeps empty pieces, so "a,,b" has three.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      return pieces;
    }
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (const std::string_view piece : split(text, ' ')) {
    if (!piece.empty()) {
      pieces.push_back(piece);
    }
  }
  return pieces;
}

bool list_contains(std::string_view list, std::string_view item) {
  const std::vector<std::string_view> items = split(list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// "/" + "/proc" must not become "//proc", and a fixture root may be given with or without its
// trailing slash.
std::string under_root(std::string_view root, std::string_view absolute) {
  std::string path(without_trailing_slashes(root));
  if (absolute.empty() || absolute.front() != '/') {
    path += '/';
  }
  path += without_trailing_slashes(absolute);
  return path;
}

// mountinfo writes space, tab, newline and backslash in names as a backslash and three octal
// digits, so that its fields can be split on spaces.
std::string decode_mountinfo_field(std::string_view field) {
  const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string decoded;
  decoded.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 0xff) {
        decoded += static_cast<char>(static_cast<unsigned char>(value));
        i += 3;
        continue;
      }
    }
    decoded += field[i];
  }
  return decoded;
}

// The whole file, or nullopt when it cannot be opened or read or holds more than `limit` bytes.
// C stdio, not iostreams: those would bring the C++ library's locale machinery into the program
// for the few small files read here.
std::optional<std::string> read_file(const std::string& path, std::size_t limit) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) {
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  do {
    got = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, got);
    if (text.size() > limit) {
      return std::nullopt;
    }
  } while (got == sizeof chunk);
  if (std::ferror(file.get())) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> read_control_file(const std::string& path) {
  return read_file(path, max_control_file_size);
}

// The lines of `text`, without their newlines; a last line without one counts too.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// Decimal, an optional minus sign, nothing else; out-of-range values are refused rather than
// clamped, so an absurd quota reads as no quota.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::int64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::size_t> whole_processors(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) {
    return std::nullopt;
  }
  const auto whole = std::max<std::uint64_t>(static_cast<std::uint64_t>(quota / period), 1);
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max());
  return static_cast<std::size_t>(std::min(whole, largest));
}

// cpu.max is "QUOTA PERIOD", where QUOTA may be "max".
std::optional<std::size_t> v2_level_limit(const std::string& directory) {
  const std::optional<std::string> text = read_control_file(directory + "/cpu.max");
  if (!text) {
    return std::nullopt;
  }
  const std::vector<std::string_view> fields = split_blanks(trim(*text));
  if (fields.size() != 2 || fields[0] == "max") {
    return std::nullopt;
  }
  const std::optional<std::int64_t> quota = parse_integer(fields[0]);
  const std::optional<std::int64_t> period = parse_integer(fields[1]);
  if (!quota || !period) {
    return std::nullopt;
  }
  return whole_processors(*quota, *period);
}

std::optional<std::int64_t> read_integer_file(const std::string& path) {
  const std::optional<std::string> text = read_control_file(path);
  if (!text) {
    return std::nullopt;
  }
  return parse_integer(trim(*text));
}

// A quota of -1 means none; whole_processors refuses it along with every other non-positive value.
std::optional<std::size_t> v1_level_limit(const std::string& directory) {
  const std::optional<std::int64_t> quota = read_integer_file(directory + "/cpu.cfs_quota_us");
  if (!quota || *quota <= 0) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> period = read_integer_file(directory + "/cpu.cfs_period_us");
  if (!period) {
    return std::nullopt;
  }
  return whole_processors(*quota, *period);
}

struct GroupPaths {
  std::optional<std::string> v1;  // of the hierarchy that carries the cpu controller
  std::optional<std::string> v2;
};

// Lines are "hierarchy-id:controllers:path"; the path itself may hold colons.
GroupPaths read_group_paths(const std::string& root) {
  GroupPaths paths;
  const std::string text =
      read_file(under_root(root, "/proc/self/cgroup"), std::numeric_limits<std::size_t>::max())
          .value_or("");
  for (const std::string_view line : split_lines(text)) {
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) {
      continue;
    }
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      if (!paths.v2) {
        paths.v2 = std::string(path);
      }
    } else if (list_contains(controllers, "cpu")) {
      if (!paths.v1) {
        paths.v1 = std::string(path);
      }
    }
  }
  return paths;
}

struct Mount {
  std::string root;   // the subtree of the hierarchy that is mounted, "/" for all of it
  std::string point;  // where, as the process sees it
};

// Whole components only: a mount of "/a" covers "/a" and "/a/b", not "/ab".
bool covers(std::string_view mount_root, std::string_view group_path) {
  const std::string_view prefix = without_trailing_slashes(mount_root);
  if (prefix.empty()) {
    return true;
  }
  if (group_path.substr(0, prefix.size()) != prefix) {
    return false;
  }
  return group_path.size() == prefix.size() || group_path[prefix.size()] == '/';
}

// Prefers a mount whose subtree holds the group; a host can mount the same hierarchy several times,
// and a container sees only its own part of it.
std::optional<Mount> find_mount(const std::string& root, CgroupVersion version,
                                std::string_view group_path) {
  const std::string text =
      read_file(under_root(root, "/proc/self/mountinfo"), std::numeric_limits<std::size_t>::max())
          .value_or("");
  std::optional<Mount> fallback;
  for (const std::string_view line : split_lines(text)) {
    // id parent major:minor root mount-point options [optional fields...] - fstype source options
    const std::vector<std::string_view> fields = split_blanks(line);
    if (fields.size() < 10) {
      continue;
    }
    const auto separator = std::find(fields.begin() + 6, fields.end(), "-");
    if (fields.end() - separator < 4) {
      continue;
    }
    const std::string_view fstype = separator[1];
    const std::string_view super_options = separator[3];
    const bool wanted = version == CgroupVersion::v2
                            ? fstype == "cgroup2"
                            : fstype == "cgroup" && list_contains(super_options, "cpu");
    if (!wanted) {
      continue;
    }
    Mount mount{decode_mountinfo_field(fields[3]), decode_mountinfo_field(fields[4])};
    if (covers(mount.root, group_path)) {
      return mount;
    }
    if (!fallback) {
      fallback = std::move(mount);
    }
  }
  if (fallback) {
    return fallback;
  }
  if (version == CgroupVersion::v2) {
    return Mount{"/", "/sys/fs/cgroup"};
  }
  for (const char* const point : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    std::error_code error;
    if (std::filesystem::is_directory(under_root(root, point), error)) {
      return Mount{"/", point};
    }
  }
  return std::nullopt;
}

// Resolves "." and ".." by name. A group outside the mounted subtree (a cgroup namespace shows it
// as "/../..") has no directory here, and a path that climbs above the mount would read some other
// group's files, so both count as not found.
std::optional<std::vector<std::string_view>> group_components(std::string_view path) {
  std::vector<std::string_view> components;
  for (const std::string_view piece : split(path, '/')) {
    if (piece.empty() || piece == ".") {
      continue;
    }
    if (piece == "..") {
      if (components.empty()) {
        return std::nullopt;
      }
      components.pop_back();
      continue;
    }
    components.push_back(piece);
  }
  return components;
}

std::optional<std::size_t> hierarchy_limit(const std::string& root, CgroupVersion version,
                                           const Mount& mount, std::string_view group_path) {
  if (covers(mount.root, group_path)) {
    group_path.remove_prefix(without_trailing_slashes(mount.root).size());
  }
  const std::optional<std::vector<std::string_view>> components = group_components(group_path);
  if (!components) {
    return std::nullopt;
  }
  const std::string base = under_root(root, mount.point);
  std::optional<std::size_t> smallest;
  // A quota anywhere above the group binds it too, so every level up to the mount counts.
  for (std::size_t depth = components->size() + 1; depth-- > 0;) {
    std::string directory = base;
    for (std::size_t i = 0; i < depth; ++i) {
      directory += '/';
      directory += (*components)[i];
    }
    const std::optional<std::size_t> limit =
        version == CgroupVersion::v2 ? v2_level_limit(directory) : v1_level_limit(directory);
    if (limit && (!smallest || *limit < *smallest)) {
      smallest = limit;
    }
  }
  return smallest;
}

}  // namespace

std::optional<std::size_t> cgroup_cpu_limit(const std::string& root) {
  const GroupPaths paths = read_group_paths(root);
  // On a hybrid system the cpu controller lives on a version 1 hierarchy and the version 2 one has
  // no cpu.max to read, so version 1 decides whenever it is there.
  if (paths.v1) {
    if (const std::optional<Mount> mount = find_mount(root, CgroupVersion::v1, *paths.v1)) {
      return hierarchy_limit(root, CgroupVersion::v1, *mount, *paths.v1);
    }
  }
  if (paths.v2) {
    if (const std::optional<Mount> mount = find_mount(root, CgroupVersion::v2, *paths.v2)) {
      return hierarchy_limit(root, CgroupVersion::v2, *mount, *paths.v2);
    }
  }
  return std::nullopt;
}

}  // namespace tamso_sha256
