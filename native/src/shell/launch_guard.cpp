#include "shell/launch_guard.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>

namespace talvo::shell {
namespace {

std::atomic<int> stood_in{0};

using RecvMsg = ssize_t (*)(int, struct msghdr*, int);

RecvMsg real_recvmsg() {
  static const RecvMsg real = reinterpret_cast<RecvMsg>(dlsym(RTLD_NEXT, "recvmsg"));
  return real;
}

// The engine's read of a new process's id, and nothing else: one byte with
// room for the sender's credentials (`room`: what the caller gave, since the
// kernel sets what was used), on a socket that asks for them and that this
// process made as a pair (so its peer, as the kernel recorded it at
// creation, is this very process).
bool is_process_id_read(int fd, const struct msghdr* msg, std::size_t room, int flags) {
  if (flags != 0 || !msg || msg->msg_iovlen != 1 || !msg->msg_iov || msg->msg_iov[0].iov_len != 1) return false;
  if (!msg->msg_control || room < CMSG_SPACE(sizeof(struct ucred))) return false;
  int passcred = 0;
  socklen_t len = sizeof passcred;
  if (getsockopt(fd, SOL_SOCKET, SO_PASSCRED, &passcred, &len) != 0 || !passcred) return false;
  struct ucred peer {};
  len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) return false;
  return peer.pid == getpid();
}

// A child that only waits (for a signal, or for this program to end),
// holding none of the program's files or sockets. Nothing in it may take a
// lock: it is forked from a program with threads.
pid_t start_stand_in() {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  syscall(SYS_close_range, 0u, ~0u, 0u);
  prctl(PR_SET_NAME, "talvo-stand-in");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  for (;;) pause();
}

// Answers the empty read as if the stand-in had written its id.
ssize_t stand_in_for(struct msghdr* msg, std::size_t room) {
  pid_t pid = start_stand_in();
  if (pid < 0) return 0;  // nothing to stand in with: the engine ends as it would have
  // Collected when it ends, so that it leaves no zombie behind.
  g_child_watch_add(pid, [](GPid, gint, gpointer) {}, nullptr);
  static_cast<char*>(msg->msg_iov[0].iov_base)[0] = 0;
  msg->msg_controllen = room;
  std::memset(msg->msg_control, 0, room);
  struct cmsghdr* cmsg = CMSG_FIRSTHDR(msg);
  cmsg->cmsg_level = SOL_SOCKET;
  cmsg->cmsg_type = SCM_CREDENTIALS;
  cmsg->cmsg_len = CMSG_LEN(sizeof(struct ucred));
  struct ucred cred {pid, getuid(), getgid()};
  std::memcpy(CMSG_DATA(cmsg), &cred, sizeof cred);
  msg->msg_controllen = CMSG_SPACE(sizeof(struct ucred));
  msg->msg_flags = 0;
  ++stood_in;
  std::fprintf(stderr, "shell: un proceso de la página terminó antes de arrancar; se da por terminado\n");
  return 1;
}

}  // namespace

void install_launch_guard() {
  // Resolved now, on the main thread, rather than inside the first read.
  (void)real_recvmsg();
}

int launches_ended_early() { return stood_in.load(); }

}  // namespace talvo::shell

// Stands in front of the C library's recvmsg for the whole program (the
// engine's libraries call it through the dynamic linker, which finds this
// definition first). Every call goes to the real one.
extern "C" ssize_t recvmsg(int fd, struct msghdr* msg, int flags) {
  auto real = talvo::shell::real_recvmsg();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  std::size_t room = msg ? msg->msg_controllen : 0;
  ssize_t n = real(fd, msg, flags);
  if (n != 0 || !talvo::shell::is_process_id_read(fd, msg, room, flags)) return n;
  int saved = errno;
  ssize_t answered = talvo::shell::stand_in_for(msg, room);
  errno = saved;
  return answered;
}
