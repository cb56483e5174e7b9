#include "long_path.h"

namespace tamso_sha256 {

namespace {

constexpr std::u16string_view verbatim_prefix = u"\\\\?\\";
constexpr std::u16string_view object_manager_prefix = u"\\??\\";
constexpr std::u16string_view device_prefix = u"\\\\.\\";
constexpr std::u16string_view share_prefix = u"\\\\?\\UNC\\";

constexpr bool is_separator(char16_t unit) {
  return unit == u'\\' || unit == u'/';
}

}  // namespace

LongPathPreparation long_path_preparation(std::u16string_view path) {
  if (path.empty() || path.starts_with(verbatim_prefix) ||
      path.starts_with(object_manager_prefix)) {
    return LongPathPreparation::use_unchanged;
  }
  // The terminating NUL counts towards the limit.
  if (path.size() + 1 < long_path_threshold) {
    const bool drive_absolute = path.size() >= 2 && !is_separator(path[0]) && path[1] == u':' &&
                                (path.size() == 2 || is_separator(path[2]));
    const bool two_separators = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    if (drive_absolute || two_separators) {
      return LongPathPreparation::use_unchanged;
    }
  }
  return LongPathPreparation::make_absolute;
}

std::u16string with_long_path_prefix(std::u16string_view full_path) {
  // The full-path call has already turned every `/` into `\`.
  if (full_path.size() >= 3 && full_path[1] == u':' && full_path[2] == u'\\') {
    return std::u16string(verbatim_prefix) + std::u16string(full_path);
  }
  if (full_path.starts_with(device_prefix)) {
    return std::u16string(verbatim_prefix) + std::u16string(full_path.substr(device_prefix.size()));
  }
  if (full_path.starts_with(verbatim_prefix) || full_path.starts_with(object_manager_prefix)) {
    return std::u16string(full_path);
  }
  if (full_path.starts_with(u"\\\\")) {
    return std::u16string(share_prefix) + std::u16string(full_path.substr(2));
  }
  return std::u16string(full_path);
}

}  // namespace tamso_sha256
