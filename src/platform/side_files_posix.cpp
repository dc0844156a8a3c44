// Starting the side files' opener on POSIX systems.
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/side_files.hpp"

extern char** environ;

namespace qm {
namespace {

// Attributes that give the child a clean signal state: the interface thread's mask and any
// signal the program ignores would otherwise carry over into the opener and the viewer it starts.
class CleanSignals {
 public:
  CleanSignals() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t signals;
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes_, &signals);
    ::sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes_, &signals);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  CleanSignals(const CleanSignals&) = delete;
  CleanSignals& operator=(const CleanSignals&) = delete;
  ~CleanSignals() { ::posix_spawnattr_destroy(&attributes_); }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Collects the child's exit status once it ends, so that it does not stay a zombie, without the
// interface ever waiting and without touching any other child of the process (waitpid(-1) or
// ignoring SIGCHLD would take the children of the file dialogs' library too).
void reap_when_ended(pid_t child) {
  try {
    std::thread([child] {
      while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until the program ends, which is harmless
    // next to waiting for a viewer the user may keep open for hours.
  }
}

}  // namespace

ProcessLaunch side_file_opener(const std::filesystem::path& file) {
  return {"xdg-open", {file.native()}};
}

bool start_detached_process(const ProcessLaunch& launch) {
  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + 2);
  // posix_spawnp's argument list is not const for C's sake; it does not write to it.
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const auto& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const CleanSignals attributes;
  pid_t child = 0;
  if (::posix_spawnp(&child, launch.program.c_str(), nullptr, attributes.get(), argv.data(),
                     environ) != 0)
    return false;
  reap_when_ended(child);
  return true;
}

}  // namespace qm
