// A failure of a system call, as a script sees it in an error's `cause`: the
// POSIX name of the error ("ENOENT", "EACCES", "EISDIR"; Windows errors are
// given the names Node gives them) and the call ("open"). Both static
// storage, so that reporting one allocates nothing.
#pragma once

namespace addon {

struct SystemError {
  const char* code;
  const char* syscall;
};

}  // namespace addon
