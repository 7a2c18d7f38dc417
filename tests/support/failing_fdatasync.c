// Loaded into a server program that a test starts (LD_PRELOAD): the
// program's next fdatasync fails with EIO, as a failing disk's does, each
// time the file named by VARNEL_FAIL_NEXT_FDATASYNC appears (the failing call
// removes it). Every other call is the system's own. The program itself
// holds no seam for this.
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int fdatasync(int fd) {
  const char* cue = getenv("VARNEL_FAIL_NEXT_FDATASYNC");
  if (cue != NULL && unlink(cue) == 0) {
    errno = EIO;
    return -1;
  }
  return (int)syscall(SYS_fdatasync, fd);
}
