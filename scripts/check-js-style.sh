#!/usr/bin/env bash
# Checks the project's JavaScript: ESLint for faults, Prettier for layout (configs at the top of the tree, the
# tools pinned in package-lock.json and installed here with npm ci).
#   --fix   lets Prettier rewrite the files and ESLint mend what it can, then reports what is left
set -uo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

if ! npm ci --no-audit --no-fund >/dev/null; then
  echo "JavaScript style: npm ci failed, so ESLint and Prettier are not installed" >&2
  exit 1
fi

folders=(resources tests testing scripts bench eslint.config.js)
files=('{resources,tests,testing,scripts,bench}/**/*.{js,cjs,mjs}' eslint.config.js)
eslint=(node node_modules/eslint/bin/eslint.js --max-warnings 0)
prettier=(node node_modules/prettier/bin/prettier.cjs --log-level warn)

failed=0
if [ "$fix" -eq 1 ]; then
  # ESLint first: what it mends, Prettier then lays out.
  "${eslint[@]}" --fix "${folders[@]}" || failed=1
  "${prettier[@]}" --write "${files[@]}" || failed=1
else
  if ! "${prettier[@]}" --check "${files[@]}"; then
    echo "JavaScript style: the files above are not laid out as Prettier would; scripts/check-js-style.sh --fix" \
      "rewrites them" >&2
    failed=1
  fi
  if ! "${eslint[@]}" "${folders[@]}"; then
    echo "JavaScript style: ESLint found the faults above; scripts/check-js-style.sh --fix mends the ones it can" >&2
    failed=1
  fi
fi
exit "$failed"
