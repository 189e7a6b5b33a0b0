// Users of the machine made for a test and removed with it, and programs run
// as one of them: for the tests of what another user of a shared directory
// can and cannot do. Only root can make users; the others skip.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "test_support/child_process.h"

namespace test_support {

struct UserIds {
  uid_t uid = 0;
  gid_t gid = 0;
};

class OtherUsers {
 public:
  OtherUsers() = default;
  // Removes every user made.
  ~OtherUsers();
  OtherUsers(const OtherUsers&) = delete;
  OtherUsers& operator=(const OtherUsers&) = delete;

  // Makes `count` users (system users without a home or a shell); false,
  // with the reason, when that is not possible: not root, or no useradd or
  // setpriv.
  bool make(int count, std::string& reason);
  const UserIds& operator[](std::size_t i) const { return ids_[i]; }

 private:
  std::vector<std::string> names_;
  std::vector<UserIds> ids_;
};

// The program that runs a command as another user (util-linux's setpriv).
inline constexpr const char* Setpriv = "/usr/bin/setpriv";

// runProgram of `program` as `user` (its user and group alone, no
// supplementary groups); as the test's own user when `user` is null.
RunResult runProgramAs(const UserIds* user, const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options = {});

}  // namespace test_support
