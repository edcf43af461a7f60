#!/usr/bin/env bash
# Runs a test command in its own private virtual X server with Mesa's software
# renderer. A test that needs X fails here when no server can be started.
#
# The server picks a free display itself and reports it (-displayfd): tests
# that start at the same moment can never end up sharing one server, as they
# can when each looks for a free display number before starting its own. It
# does not reset when its last client leaves, so that a test can run one
# program after another in it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export LIBGL_ALWAYS_SOFTWARE=1
# Under the sanitizers, leaks inside the X, GL and GLUT libraries are theirs.
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

reported=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$reported" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$reported"' EXIT

# The number arrives, with a newline, once the server accepts connections.
for _ in $(seq 1 300); do
    [ "$(wc -l <"$reported")" -ge 1 ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
display=$(head -n 1 "$reported")
if [ -z "$display" ]; then
    echo "error: no virtual X server could be started (Xvfb)" >&2
    exit 1
fi

set +e
DISPLAY=":$display" "$@"
status=$?
exit "$status"
