#!/usr/bin/env bash
# Runs a test command in its own private virtual X server with Mesa's software
# renderer. A test that needs X fails here when no server can be started.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export LIBGL_ALWAYS_SOFTWARE=1
# Under the sanitizers, leaks inside the X, GL and GLUT libraries are theirs.
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
