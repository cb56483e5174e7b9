#include "tamso_sha256.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "worker_pool.h"

namespace tamso_sha256 {
namespace {

namespace fs = std::filesystem;

TEST(ParallelDigestTest, OutcomesStandAtTheirPathsPositions) {
  const testing_support::FixtureTree tree;
  const fs::path folder = tree.root();
  std::vector<std::string> contents;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(
        std::string(static_cast<std::size_t>(i * 997), static_cast<char>('a' + i % 26)));
    names.push_back((folder / ("file" + std::to_string(i))).string());
    std::ofstream(names.back(), std::ios::binary) << contents.back();
  }
  // Failures in among the files, and one file twice.
  names[3] = (folder / "missing").string();
  names[17] = folder.string();
  names[30] = names[31];
  contents[30] = contents[31];

  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, names.size()}) {
    const std::vector<std::string_view> paths(names.begin(),
                                              names.begin() + static_cast<long>(count));
    const std::vector<DigestOutcome> outcomes = sha256_files_parallel(paths);
    ASSERT_EQ(outcomes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i == 3) {
        EXPECT_EQ(std::get<IoError>(outcomes[i]),
                  IoError::from_system(testing_support::missing_file_code));
      } else if (i == 17) {
        EXPECT_EQ(std::get<IoError>(outcomes[i]),
                  IoError::from_system(testing_support::directory_code));
      } else {
        ASSERT_TRUE(std::holds_alternative<DigestText>(outcomes[i])) << i;
        EXPECT_EQ(std::get<DigestText>(outcomes[i]),
                  testing_support::digest_text_of(std::as_bytes(std::span(contents[i]))))
            << i;
      }
    }
  }
}

// The forms a C++ caller writes first: a std::filesystem::path, a list in braces, and vectors of
// strings and of paths, each with the outcomes of the std::string_view form.
TEST(ParallelDigestTest, TakesPathsInTheFormsOfTheStandardLibrary) {
  const testing_support::FixtureTree tree;
  const fs::path folder = tree.root();
  const fs::path a = folder / "a.txt";
  const fs::path b = folder / "b.txt";
  std::ofstream(a, std::ios::binary) << "abc";
  std::ofstream(b, std::ios::binary) << "";
  const std::string a_name = a.string();
  const std::string b_name = b.string();
  const std::string missing_name = (folder / "missing").string();
  const std::vector<DigestOutcome> expected =
      sha256_files_parallel(std::vector<std::string_view>{a_name, b_name, missing_name});
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(std::get<DigestText>(expected[0]).view(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  EXPECT_EQ(sha256_file(a), expected[0]);
  EXPECT_EQ(sha256_file(folder / "missing"), expected[2]);
  EXPECT_EQ(sha256_file(a_name), expected[0]);
  EXPECT_EQ(sha256_file(a_name.c_str()), expected[0]);
  EXPECT_EQ(sha256_files_parallel({a_name, b_name, missing_name}), expected);
  EXPECT_EQ(sha256_files_parallel(std::vector<std::string>{a_name, b_name, missing_name}),
            expected);
  EXPECT_EQ(sha256_files_parallel(std::vector<fs::path>{a, b, folder / "missing"}), expected);
  EXPECT_EQ(sha256_files_parallel(std::vector<fs::path>{b}), std::vector{expected[1]});
}

#if defined(_WIN32)
// On Windows a path is UTF-16: a name beyond ASCII, and one past the classic length limit (opened
// through its long-path form), are the files that their UTF-8 names open.
TEST(ParallelDigestTest, WindowsPathsNameWhatTheirUtf8NamesOpen) {
  const testing_support::FixtureTree tree;
  const fs::path folder = tree.root();
  fs::path deep = fs::absolute(folder).make_preferred();
  for (int i = 0; i < 6; ++i) {
    deep /= std::u8string(50, u8'x');
  }
  const std::vector<fs::path> paths = {folder / u8"\u00e9t\u00e9 \u2603.txt", deep / "long.txt"};
  // Made through the long-path form, which every call takes at any length.
  const fs::path long_form = fs::path(L"\\\\?\\").concat(deep.native());
  fs::create_directories(long_form);
  std::ofstream(paths[0], std::ios::binary) << "abc";
  std::ofstream(long_form / "long.txt", std::ios::binary) << "abc";
  ASSERT_GE(paths[1].native().size(), std::size_t{300});
  std::vector<std::string> utf8_names;
  for (const fs::path& path : paths) {
    const std::u8string name = path.u8string();
    utf8_names.emplace_back(name.begin(), name.end());
  }
  const std::vector<DigestOutcome> by_path = sha256_files_parallel(paths);
  EXPECT_EQ(by_path, sha256_files_parallel(utf8_names));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(std::holds_alternative<DigestText>(by_path[i])) << i;
    EXPECT_EQ(sha256_file(paths[i]), sha256_file(utf8_names[i])) << i;
  }
}
#endif

#if defined(__SANITIZE_THREAD__)
#define TAMSO_SHA256_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMSO_SHA256_THREAD_SANITIZER 1
#endif
#endif

#if !defined(_WIN32)
// A child of fork() has none of its parent's worker threads. It hashes in parallel on a pool of
// its own, made at its first call, and the parent's pool goes on as it was.
TEST(ParallelDigestTest, AChildOfForkHashesOnAPoolOfItsOwn) {
#if defined(TAMSO_SHA256_THREAD_SANITIZER)
  GTEST_SKIP() << "ThreadSanitizer ends a child of a process with threads that starts threads";
#endif
  if (std::getenv("TAMSO_SHA256_TESTS_UNDER_EMULATOR") != nullptr) {
    GTEST_SKIP() << "the user-mode emulator fails its own assertions in a forked child of a "
                    "process with threads";
  }
  const testing_support::FixtureTree tree;
  const fs::path folder = tree.root();
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    names.push_back((folder / ("file" + std::to_string(i))).string());
    std::ofstream(names.back(), std::ios::binary) << std::string(static_cast<std::size_t>(i), 'x');
  }
  const std::vector<std::string_view> paths(names.begin(), names.end());
  const std::vector<DigestOutcome> expected = sha256_files_parallel(paths);
  const WorkerPool* const parents_pool = &WorkerPool::shared();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(30);  // a child that waits for ever ends by SIGALRM
    const bool same = sha256_files_parallel(paths) == expected;
    const bool own_pool = &WorkerPool::shared() != parents_pool;
    _exit(same && own_pool ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child " << (WIFSIGNALED(status) ? "was ended by signal " : "exited with ")
      << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  EXPECT_EQ(&WorkerPool::shared(), parents_pool);
  EXPECT_EQ(sha256_files_parallel(paths), expected);
}
#endif

}  // namespace
}  // namespace tamso_sha256
