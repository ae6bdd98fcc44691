#!/usr/bin/env bash
# Installs what is missing, builds Brisvale and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh normal
for program in brisvale brisvale-session brisvale-replay; do
  if [ -x "build/bin/$program" ]; then exec "build/bin/$program" "$@"; fi
done
echo "run.sh: the build holds no program yet" >&2
exit 1
