/*
 * Spawns the program under test with its streams and folder set in the child alone, leaving the
 * caller's untouched.
 */
#include "tests/walkdemo_process.h"

#include <fcntl.h>
#include <spawn.h>

namespace walkdemo_test {

// Starts walkdemo in `dir` with `args`; stdout and stderr go to dir/out.txt and dir/err.txt.
pid_t start(const std::filesystem::path& dir, std::vector<std::string> args,
            std::vector<std::string> env) {
  args.insert(args.begin(), walkdemo_path().string());
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = (dir / "out.txt").string(), err = (dir / "err.txt").string();
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so a relative `dir` is still resolved from the caller's folder
  // by the opens above.
  posix_spawn_file_actions_addchdir_np(&files, dir.c_str());
  // The pointers lead into `args`, which must not change from here on.
  auto argv = c_strings(args);
  auto envp = c_strings(env);
  pid_t pid = -1;
  // A failed spawn can leave `pid` unspecified, hence the reset.
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

}  // namespace walkdemo_test
