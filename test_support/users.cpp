/*
 * Creates system users through useradd, looks up their numbers with id, and runs programs under
 * them through setpriv. The object remembers each name it made and its destructor deletes those
 * users, so it must outlive the programs run as them.
 */
#include "test_support/users.h"

#include <unistd.h>

namespace test_support {

bool OtherUsers::make(int count, std::string& reason) {
  if (::geteuid() != 0) {
    reason = "needs root to make other users";
    return false;
  }
  if (::access("/usr/sbin/useradd", X_OK) != 0 || ::access(Setpriv, X_OK) != 0) {
    reason = "needs useradd and setpriv";
    return false;
  }
  for (int i = 0; i < count; ++i) {
    // Process 123456 makes qxt23456a, then qxt23456b. The letter follows the users already made,
    // so a further call continues the row.
    const std::string name = "qxt" + std::to_string(::getpid() % 100000) + char('a' + names_.size());
    const RunResult r = runProgram("/usr/sbin/useradd", {"--system", "--no-create-home", "--user-group", "--shell",
                                                         "/usr/sbin/nologin", name});
    if (r.status != 0) {
      reason = "useradd failed: " + r.errors;
      return false;
    }
    // Recorded before the lookups, so that the user is still removed if stoul throws on missing
    // output.
    names_.push_back(name);
    const RunResult id = runProgram("/usr/bin/id", {"-u", name});
    const RunResult gid = runProgram("/usr/bin/id", {"-g", name});
    ids_.push_back({static_cast<uid_t>(std::stoul(id.output)), static_cast<gid_t>(std::stoul(gid.output))});
  }
  return true;
}

OtherUsers::~OtherUsers() {
  for (const std::string& name : names_) runProgram("/usr/sbin/userdel", {name});
}

RunResult runProgramAs(const UserIds* user, const std::string& program, const std::vector<std::string>& args,
                       const RunOptions& options) {
  if (user == nullptr) return runProgram(program, args, options);
  // setpriv replaces itself with the program, so status and output are the program's own.
  std::vector<std::string> all = {"--reuid=" + std::to_string(user->uid), "--regid=" + std::to_string(user->gid),
                                  "--clear-groups", program};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(Setpriv, all, options);
}

}  // namespace test_support
