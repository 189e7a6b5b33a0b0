#!/bin/sh
# The README's first command, taken from its Quick start section and run as
# written, on clones of what is committed (HEAD of SOURCE_DIR):
#   - twice in a row on one clone: the second run proves a round trip again;
#   - on another clone with Ninja off the PATH and pkg-config finding nothing
#     (so neither Ninja nor libvterm can be had, and the tests stay off): it
#     still builds both programs, with Unix Makefiles, and runs them. A plain
#     configure there turns the tests off by itself.
# Every run is without a terminal and without input.
#
# Usage: install_quick_start_test.sh SOURCE_DIR      (exit status 77: skipped)
set -eu
source_dir=$1

if ! command -v git >/dev/null 2>&1; then
  echo "git is not installed: the quick start is not tried"
  exit 77
fi
if ! git -C "$source_dir" rev-parse -q --verify HEAD >/dev/null; then
  echo "$source_dir has no commit to clone: the quick start is not tried"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP  # the EXIT trap cleans up then too
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

git clone -q "$source_dir" "$work/clone"
# The first line of the first sh block of the section.
command=$(awk '/^## / { inside = ($0 == "## Quick start") }
               inside && /^```sh$/ { getline; print; exit }' "$work/clone/README.md")
[ -n "$command" ] || fail "no command found in the README's Quick start section"
echo "the README's first command: $command"

# quick_start DIR NAME=VALUE...: runs the command in DIR with those
# variables set; it must pass and say so.
quick_start() {
  dir=$1
  shift
  if ! (cd "$dir" && env "$@" setsid -w sh -c "$command" </dev/null >"$work/output" 2>&1); then
    cat "$work/output"
    fail "the command failed in $dir"
  fi
  cat "$work/output"
  grep -q "^quick-start: OK: .* decoded it back byte for byte; .* found the encoded file$" "$work/output" ||
    fail "no round trip reported"
}

# cache_entry DIR NAME: the value of NAME in the CMake cache of DIR.
cache_entry() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

echo "--- first run"
quick_start "$work/clone"
echo "--- second run"
quick_start "$work/clone"

# A PATH of the same programs less Ninja: one folder of links per PATH entry,
# in the same order.
restricted_path=""
n=0
old_ifs=$IFS
IFS=:
for dir in $PATH; do
  [ -d "$dir" ] || continue
  n=$((n + 1))
  mkdir "$work/bin$n"
  find "$dir" -mindepth 1 -maxdepth 1 ! -name 'ninja*' -exec ln -s -t "$work/bin$n" {} +
  restricted_path=$restricted_path${restricted_path:+:}$work/bin$n
done
IFS=$old_ifs
if env PATH="$restricted_path" sh -c 'command -v ninja' >/dev/null; then
  fail "ninja is still on the restricted PATH"
fi

echo "--- without Ninja and libvterm"
git clone -q "$source_dir" "$work/bare"
quick_start "$work/bare" PATH="$restricted_path" PKG_CONFIG_LIBDIR="$work/nowhere"
generator=$(cache_entry "$work/bare/build-quick" CMAKE_GENERATOR)
[ "$generator" = "Unix Makefiles" ] || fail "built with $generator, not Unix Makefiles"
[ "$(cache_entry "$work/bare/build-quick" QUOX_BUILD_TESTS)" = OFF ] || fail "the quick start built the tests"

echo "--- a plain configure without libvterm"
if ! env PATH="$restricted_path" PKG_CONFIG_LIBDIR="$work/nowhere" \
    cmake -S "$work/bare" -B "$work/bare/build-plain" </dev/null >"$work/output" 2>&1; then
  cat "$work/output"
  fail "the project does not configure without libvterm"
fi
[ "$(cache_entry "$work/bare/build-plain" QUOX_BUILD_TESTS)" = OFF ] ||
  fail "the tests are on without libvterm"
echo "passed"
