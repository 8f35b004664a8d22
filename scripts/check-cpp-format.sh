#!/usr/bin/env bash
# Checks that every tracked C and C++ file under src/, tests/ and bench/ is formatted as .clang-format
# says, with Debian 12's clang-format (14; another version formats some constructs differently).
#   --fix   formats those files in place instead
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is missing: run scripts/deps.sh" >&2
  exit 1
fi
version=$(clang-format --version)
if [[ ! "$version" =~ version\ 14\. ]]; then
  echo "the tree is formatted with clang-format 14 (Debian 12's), not: $version" >&2
  exit 1
fi

files=()
while IFS= read -r -d '' f; do
  # A tracked file deleted in the working tree has nothing to check.
  [ -e "$f" ] && files+=("$f")
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'src/*.c' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' \
  'bench/*.cpp' 'bench/*.h' 'bench/*.c')
if [ ${#files[@]} -eq 0 ]; then
  echo "no C or C++ files found under src/, tests/ or bench/ (not a git checkout?)" >&2
  exit 1
fi

# A broken .clang-format would otherwise be reported once for every file.
if ! config_error=$(clang-format --style=file --dump-config "${files[0]}" 2>&1 >/dev/null); then
  echo "$config_error" >&2
  echo ".clang-format cannot be read" >&2
  exit 1
fi

if [ "$fix" -eq 1 ]; then
  clang-format -i --style=file -- "${files[@]}"
  echo "Formatted ${#files[@]} files."
  exit 0
fi

if report=$(clang-format --dry-run --Werror --style=file -- "${files[@]}" 2>&1); then
  echo "C++ format: ${#files[@]} files as .clang-format says."
  exit 0
fi
# clang-format names each place that differs as file:line:column; list each file once.
unformatted=$(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*\[-Wclang-format-violations\]$/\1/p' <<<"$report" | sort -u)
if [ -z "$unformatted" ]; then
  # Not a formatting difference (a file it could not read, say): show the start of what it said.
  head -n 20 <<<"$report" >&2
  echo "clang-format failed" >&2
  exit 1
fi
echo "These files are not formatted as .clang-format says:" >&2
sed 's/^/  /' <<<"$unformatted" >&2
echo "Format them with: scripts/check-cpp-format.sh --fix" >&2
exit 1
