# Shell functions of the scripts in this folder; sourced, not run.
#
#   missing_packages PACKAGE...  prints those of the Debian packages that are
#                                not installed
#   install_packages PACKAGE...  installs them with apt-get: as root directly,
#                                otherwise through sudo; where there is no sudo
#                                it prints the apt-get line to run as root and
#                                ends the script with status 1
#   run_ctest BUILD_DIR ARG...   runs the tests of BUILD_DIR and shows what is
#                                worth reading: each failure with its output,
#                                the summary, and each skipped test with its
#                                reason; returns ctest's status
#
# Each message starts with the name of the script that sourced this file.

script=${0##*/}

missing_packages() {
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || printf '%s ' "$pkg"
  done
}

install_packages() {
  if [ "$(id -u)" -eq 0 ]; then
    as_root=""
  elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
  else
    echo "$script: needs the Debian packages $*; run as root, then again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends $*" >&2
    exit 1
  fi
  echo "$script: installing with apt-get: $*"
  # apt-get's and dpkg's progress is shown only when they fail.
  apt_log=$(mktemp)
  if $as_root sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends $*" >"$apt_log" 2>&1; then
    rm -f "$apt_log"
  else
    cat "$apt_log" >&2
    rm -f "$apt_log"
    echo "$script: apt-get could not install $*" >&2
    exit 1
  fi
}

# ctest's line for each test started and each test passed is dropped; all
# the rest, the failures with their output and the closing summary, stays.
# The whole output of every test is in BUILD_DIR/Testing/Temporary/LastTest.log.
run_ctest() {
  ctest_dir=$1
  shift
  ctest_status=$(mktemp)
  ctest_output=$(mktemp)
  {
    ctest --test-dir "$ctest_dir" --output-on-failure "$@" 2>&1 && echo 0 >"$ctest_status" ||
      echo $? >"$ctest_status"
  } | awk '/^Internal ctest changing into directory: / { next }
           /^ +Start +[0-9]+: / { next }
           /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: .* +Passed +[0-9.]+ sec$/ { next }
           { print; fflush() }' | tee "$ctest_output"
  skip_reasons "$ctest_output" "$ctest_dir/Testing/Temporary/LastTest.log"
  ctest_result=$(cat "$ctest_status")
  rm -f "$ctest_status" "$ctest_output"
  return "$ctest_result"
}

# skip_reasons CTEST_OUTPUT LAST_TEST_LOG: "skipped NAME: REASON" for each
# test that ctest's summary lists as skipped. The reason is what a
# GoogleTest test gave GTEST_SKIP(), or the last line another test printed.
skip_reasons() {
  [ -f "$2" ] || return 0
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1" | awk '
    FNR == NR { skipped[$0] = 1; next }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); output = 0; next }
    /^Output:$/ { output = 1; reason = ""; last = ""; given = 0; next }
    !output { next }
    /^<end of output>$/ {
      output = 0
      if (name in skipped) print "skipped " name ": " (reason != "" ? reason : last)
      next
    }
    /: Skipped$/ { given = 1; next }
    given && /^\[  SKIPPED \]/ { given = 0; next }
    given { reason = reason (reason == "" ? "" : " ") $0; next }
    NF && !/^-+$/ { last = $0 }' - "$2"
}
