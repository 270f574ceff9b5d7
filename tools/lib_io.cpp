// SPDX-License-Identifier: MIT
// Careful file handling for the question-library tool.
#include "tools/lib_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>

#include "questions/own_temps.h"
#include "text/visible.h"

namespace zt::tools {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

Failure io_failure(int status, const std::string& path, const std::string& what, int err) {
  return Failure{status, path + ": " + what + " (" + errno_text(err) + ")"};
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// renameat2 with RENAME_NOREPLACE where the C library has it; elsewhere it fails with ENOSYS,
// so that the caller falls back to a hard link.
int rename_no_replace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

bool flock_now(int fd, int op) {
  while (::flock(fd, op | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a regular file; a FIFO or device of that name is refused before it can block.
int open_regular(const std::string& path, int flags, std::string& why) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = errno_text(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Flushes a directory's entries to the device; false with errno set when that fails.
bool sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

// --- Temporary files and the signals that end the program ---
//
// A NewFile's temporary file lives in a directory of its own next to the target. When a signal
// whose default action ends the program arrives (the requests to end, the timers, the user
// signals, a closed pipe), a handler removes both and then lets the signal end the program as it
// would have; what a SIGKILL or a crash leaves is removed by a later run, which knows the
// directories of dead runs by their names (questions/own_temps.h). A file grown past its size
// limit (SIGXFSZ) is a failed write, told as such.

// The signals the handler serves.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE};

// The temporaries that exist now, in fixed storage: the handler may not allocate or lock.
struct TempSlot {
  volatile std::sig_atomic_t used = 0;
  char file[PATH_MAX] = {};
  char dir[PATH_MAX] = {};
};
TempSlot g_temps[4];

void remove_temporaries_and_die(int sig) {
  for (TempSlot& t : g_temps) {
    if (t.used == 0) continue;
    ::unlink(t.file);
    ::rmdir(t.dir);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action of each of these signals ends the program
}

// Installs the handler once, for each signal that still has its default action (a signal that
// the caller ignores, as under nohup, stays ignored).
void install_signal_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = remove_temporaries_and_die;
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
      ::sigaction(sig, &sa, nullptr);
  }
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
    ::signal(SIGXFSZ, SIG_IGN);
}

// Holds the ending signals back while it lives, so that the handler never sees a slot half
// written and no temporary exists that it does not know.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndingSignals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// Enters a temporary for the handler (call with the signals held); -1 when all slots are taken
// or a name does not fit, and then only a later run can remove what a signal leaves.
int enter_temporary(const std::string& file, const std::string& dir) {
  if (file.size() >= PATH_MAX || dir.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_temps)); ++i) {
    TempSlot& t = g_temps[i];
    if (t.used != 0) continue;
    std::memcpy(t.file, file.c_str(), file.size() + 1);
    std::memcpy(t.dir, dir.c_str(), dir.size() + 1);
    t.used = 1;
    return i;
  }
  return -1;
}

void leave_temporary(int slot) {
  if (slot < 0) return;
  SignalsHeld held;
  g_temps[slot].used = 0;
}

// The word in the names of the tool's temporaries (questions/own_temps.h).
constexpr std::string_view kTempTag = "zunktriv-lib";

// Removes the temporaries in `dir` that runs of this program left when they were killed, for any
// target there, and says so on standard error.
void remove_stale_temporaries(const std::string& dir) {
  for (const std::string& path : sweep_own_temps(dir, kTempTag)) {
    std::cerr << "zunktriv-lib: removed " << visible(path)
              << ", left by an earlier run that was killed before it finished\n";
  }
}

// Makes the folders of `dir` that do not exist, outermost first, and returns them; throws
// Failure (kExitCantCreate) naming `target` when one cannot be made, after removing those it made.
std::vector<std::string> make_folders(const std::string& dir, std::string_view target) {
  std::vector<std::string> missing;
  for (std::string d = dir; d != "." && d != "/";) {
    struct stat st {};
    if (::stat(d.c_str(), &st) == 0) break;
    missing.push_back(d);
    d = directory_of(d);
  }
  std::vector<std::string> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) {
      const int err = errno;
      for (auto m = made.rbegin(); m != made.rend(); ++m) ::rmdir(m->c_str());
      throw Failure{kExitCantCreate, std::string(target) + ": cannot make the folder " + *it +
                                         " (" + errno_text(err) + ")"};
    }
    made.push_back(*it);
  }
  return made;
}

// A descriptor of standard input as a regular file: itself when it is one, else a file in
// memory holding everything read from it. -1 with `why` when neither can be had.
int standard_input_file(std::string& why) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) why = errno_text(errno);
    return fd;
  }
  const int fd = ::memfd_create("standard input", MFD_CLOEXEC);
  if (fd < 0) {
    why = errno_text(errno);
    return -1;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(fd, std::string_view(buf, static_cast<std::size_t>(n < 0 ? 0 : n)))) {
      why = errno_text(errno);
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
  }
  return fd;
}

// A copy, in memory, of the file open on `fd` that another program holds and may be writing:
// the file is copied, then compared with the copy; a copy that differs (a mark was written
// meanwhile) is taken again, a few times at most. The copy's descriptor, or -1 with `why`.
int consistent_copy(int fd, std::string& why) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::string buf(kChunk, '\0');
  std::string again(kChunk, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int copy = ::memfd_create("question file copy", MFD_CLOEXEC);
    if (copy < 0) {
      why = errno_text(errno);
      return -1;
    }
    bool same = true;
    bool failed = false;
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buf.data(), kChunk, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 ||
          !write_all(copy, std::string_view(buf.data(), static_cast<std::size_t>(n < 0 ? 0 : n)))) {
        failed = true;
        break;
      }
      if (n == 0) break;
      at += n;
    }
    // The second read, compared with the copy.
    for (off_t at = 0; !failed && same;) {
      const ssize_t n = ::pread(fd, buf.data(), kChunk, at);
      if (n < 0 && errno == EINTR) continue;
      const ssize_t m = ::pread(copy, again.data(), kChunk, at);
      if (n < 0 || m < 0) {
        failed = true;
        break;
      }
      same = n == m && std::memcmp(buf.data(), again.data(), static_cast<std::size_t>(n)) == 0;
      if (n == 0) break;
      at += n;
    }
    if (failed) {
      why = errno_text(errno);
      ::close(copy);
      return -1;
    }
    if (same) return copy;
    ::close(copy);
  }
  why = "it kept changing while it was read";
  return -1;
}

}  // namespace

std::string input_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

HeldFile HeldFile::open(const std::string& path, Mode mode) {
  std::string why;
  if (path == "-" && mode == Mode::Write) {
    throw Failure{kExitUsage,
                  "standard input cannot be changed in place: name the question file instead"};
  }
  const int fd = path == "-" ? standard_input_file(why)
                             : open_regular(path, mode == Mode::Write ? O_RDWR : O_RDONLY, why);
  if (fd < 0) {
    throw Failure{kExitNoInput, path + ": cannot open it for " +
                                    (mode == Mode::Write ? "reading and writing" : "reading") +
                                    " (" + why + ")"};
  }
  HeldFile f(fd, input_name(path), mode);
  if (!flock_now(fd, mode == Mode::Write ? LOCK_EX : LOCK_SH)) {
    if (errno == EWOULDBLOCK && mode == Mode::Snapshot) {
      std::string why_copy;
      const int copy = consistent_copy(fd, why_copy);
      if (copy < 0) {
        throw Failure{kExitNoInput, path + ": a game is playing on it (another program holds " +
                                        "it), and it cannot be read meanwhile (" + why_copy + ")"};
      }
      ::close(fd);
      f.fd_ = copy;
      f.copied_ = true;
      return f.finish_open(path);
    }
    if (errno == EWOULDBLOCK) {
      throw Failure{kExitNoInput,
                    path + ": the file is in use by another program (is a game running on it?)"};
    }
    throw io_failure(kExitNoInput, path, "cannot lock it", errno);
  }
  return f.finish_open(path);
}

HeldFile HeldFile::adopt(int fd, const std::string& path) {
  HeldFile f(fd, path, Mode::Read);
  return f.finish_open(path);
}

HeldFile HeldFile::finish_open(const std::string& path) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw io_failure(kExitIo, path, "cannot read its size", errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
  const std::string first = read_at(0, 1);
  if (!first.empty()) first_ = static_cast<std::uint8_t>(first[0]);
  return std::move(*this);
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      size_(other.size_),
      first_(other.first_),
      copied_(other.copied_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
    size_ = other.size_;
    first_ = other.first_;
    copied_ = other.copied_;
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string HeldFile::read_at(std::uint64_t offset, std::size_t n) const {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got =
        ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw io_failure(kExitIo, path_, "cannot read it", errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  out.resize(done);
  return out;
}

Result<dbf::Table> HeldFile::table(std::span<const dbf::Requirement> required) const {
  return dbf::Table::open(path_, required, dbf::Access::ReadOnly, QuestionFile::between_games(fd_));
}

ByteFile HeldFile::byte_file() const {
  if (mode_ != Mode::Write)
    throw Failure{kExitIo, path_ + ": the file was opened for reading only"};
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw io_failure(kExitIo, path_, "cannot open it again", errno);
  return ByteFile::adopt(fd, path_);
}

void HeldFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (mode_ != Mode::Write)
    throw Failure{kExitIo, path_ + ": the file was opened for reading only"};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw io_failure(kExitIo, path_, "writing failed", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (offset == 0 && !bytes.empty()) first_ = static_cast<std::uint8_t>(bytes[0]);
}

void HeldFile::sync() {
  if (::fsync(fd_) != 0) throw io_failure(kExitIo, path_, "flushing to the device failed", errno);
}

std::string header_date_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string date(3, '\0');
  date[0] = static_cast<char>(std::clamp(tm.tm_year, 0, 255));
  date[1] = static_cast<char>(tm.tm_mon + 1);
  date[2] = static_cast<char>(tm.tm_mday);
  return date;
}

void NewFile::hold_target() {
  std::string why;
  target_fd_ = open_regular(target_, O_RDONLY, why);
  if (target_fd_ < 0) throw Failure{kExitCantCreate, target_ + ": cannot open it (" + why + ")"};
  // Another program that holds the file (a game running on it) keeps it.
  if (!flock_now(target_fd_, LOCK_EX)) {
    const int err = errno;
    ::close(target_fd_);
    target_fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw Failure{kExitCantCreate, target_ + ": the file is in use by another program"};
    }
    throw io_failure(kExitCantCreate, target_, "cannot lock it", err);
  }
}

NewFile::NewFile(const std::string& target, bool replace)
    : NewFile(target, NewFileOptions{.replace = replace}) {}

NewFile::NewFile(const std::string& target, const NewFileOptions& options)
    : target_(target), replace_(options.replace), scratch_(options.scratch) {
  if (target.empty()) throw Failure{kExitUsage, "the output file name is empty"};
  struct stat st {};
  if (options.scratch) {
    // Never put in place: only the temporary's folder and name are used.
  } else if (::lstat(target.c_str(), &st) == 0) {
    if (!options.replace) {
      throw Failure{kExitCantCreate, target + ": the file exists already (--force replaces it)"};
    }
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      throw Failure{kExitCantCreate,
                    target + ": it is not a regular file; only a regular file is replaced"};
    }
    if (!options.target_held) hold_target();
  } else if (errno == ENOENT || errno == ENOTDIR) {
    if (options.make_folders) made_folders_ = make_folders(directory_of(target), target);
  } else {
    throw io_failure(kExitCantCreate, target, "cannot look at it", errno);
  }

  const std::string base = base_of(target);
  remove_stale_temporaries(directory_of(target));
  install_signal_handler();
  {
    const SignalsHeld held;
    std::string tmpl = own_temp_template(directory_of(target), base, kTempTag);
    if (::mkdtemp(tmpl.data()) == nullptr) {
      const int err = errno;
      if (target_fd_ >= 0) ::close(target_fd_);
      for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) ::rmdir(it->c_str());
      throw io_failure(kExitCantCreate, target, "cannot create a file in its directory", err);
    }
    dir_ = tmpl;
    temp_ = dir_ + "/" + base;
    slot_ = enter_temporary(temp_, dir_);
  }
  // Held while this object lives: a later run that finds the directory leaves it alone.
  dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ >= 0) (void)flock_now(dir_fd_, LOCK_EX);
}

void NewFile::append(std::string_view bytes) {
  if (append_fd_ < 0) {
    append_fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (append_fd_ < 0)
      throw io_failure(kExitCantCreate, target_, "cannot create the new file", errno);
  }
  if (!write_all(append_fd_, bytes)) throw io_failure(kExitIo, target_, "writing failed", errno);
}

NewFile::~NewFile() {
  if (append_fd_ >= 0) ::close(append_fd_);
  if (!committed_) {
    ::unlink(temp_.c_str());
    ::rmdir(dir_.c_str());
    for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) ::rmdir(it->c_str());
  }
  leave_temporary(slot_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  if (target_fd_ >= 0) ::close(target_fd_);
}

void NewFile::commit() {
  if (scratch_) throw Failure{kExitIo, target_ + ": a scratch file is never put in place"};
  if (append_fd_ >= 0) {
    const int closing = std::exchange(append_fd_, -1);
    if (::fsync(closing) != 0) {
      const int err = errno;
      ::close(closing);
      throw io_failure(kExitIo, target_, "flushing the new file to the device failed", err);
    }
    if (::close(closing) != 0 && errno != EINTR) {
      throw io_failure(kExitIo, target_, "writing failed", errno);
    }
  }
  const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_failure(kExitIo, target_, "the new file has gone", errno);
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    throw io_failure(kExitIo, target_, "flushing the new file to the device failed", err);
  }
  ::close(fd);

  if (replace_) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      throw io_failure(kExitCantCreate, target_, "cannot move the new file into place", errno);
    }
  } else {
    // Never over a file that appeared meanwhile.
    if (rename_no_replace(temp_.c_str(), target_.c_str()) != 0) {
      if (errno == EEXIST) {
        throw Failure{kExitCantCreate, target_ + ": the file exists already (--force replaces it)"};
      }
      if (errno != EINVAL && errno != ENOSYS) {
        throw io_failure(kExitCantCreate, target_, "cannot move the new file into place", errno);
      }
      // A file system without that kind of rename: a hard link fails just as safely.
      if (::link(temp_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) {
          throw Failure{kExitCantCreate,
                        target_ + ": the file exists already (--force replaces it)"};
        }
        throw io_failure(kExitCantCreate, target_, "cannot move the new file into place", errno);
      }
      ::unlink(temp_.c_str());
    }
  }
  committed_ = true;
  ::rmdir(dir_.c_str());
  // The file is in place. Until its directory entry reaches the device, though, a crash or a
  // power cut may still take it away (and leave a file that was replaced as it was): a failure
  // here is worth knowing, and the status says so, though the file is there.
  if (!sync_directory(directory_of(target_))) {
    throw Failure{kExitIo,
                  target_ +
                      ": the file was written, but flushing its directory to the device failed (" +
                      errno_text(errno) + "); after a crash or a power cut it may not be there"};
  }
}

void refuse_same_file(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  if (input == "-" || ::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return;
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    throw Failure{kExitCantCreate, output + ": the output would replace the input " + input};
  }
}

int open_input_file(const std::string& path, const std::string& refusal) {
  std::string why;
  const int fd = open_regular(path, O_RDONLY, why);
  if (fd < 0) throw Failure{kExitNoInput, path + ": " + refusal + " (" + why + ")"};
  return fd;
}

}  // namespace zt::tools
