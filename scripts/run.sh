#!/usr/bin/env bash
# The main job: starts the test recorder and OkuClient connected to it when both are built;
# otherwise says what the build holds so far.
set -euo pipefail
BUILD=${1:-build}
BIN="$BUILD/bin"
export OKU_ROOT=${OKU_ROOT:-$HOME/.local/share/oku}
mkdir -p "$OKU_ROOT"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "run: no display; starting under xvfb-run"
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
  export QT_QPA_PLATFORM=offscreen
fi

if [ -x "$BIN/oku-recsim" ] && [ -x "$BIN/OkuClient" ]; then
  PORT=${OKU_RECSIM_PORT:-5820}
  # The test recorder records into drive D: of this machine root (so the search and backup programs
  # find its recordings) and enters itself as the site "oku-recsim" in the client's site table.
  mkdir -p "$OKU_ROOT/drives/D"
  SIM_OUT=$(mktemp)
  "$BIN/oku-recsim" --port "$PORT" --cameras 4 --store "$OKU_ROOT/drives/D" --site oku-recsim >"$SIM_OUT" &
  SIM=$!
  trap 'kill $SIM 2>/dev/null || true; wait $SIM 2>/dev/null || true; rm -f "$SIM_OUT"' EXIT
  for _ in $(seq 100); do
    grep -q '^listening on' "$SIM_OUT" && break
    kill -0 $SIM 2>/dev/null || { echo "run: oku-recsim did not start"; exit 1; }
    sleep 0.1
  done
  echo "run: oku-recsim (pid $SIM) listening on port $PORT, site \"oku-recsim\" in the site table"
  if [ -x "$BIN/oku-lookupd" ]; then
    # The lookup server answers the recorder's ID "recsim01" with this machine, for Dynamic sites
    # (ID recsim01, port $PORT); it becomes the machine's lookup server.
    LOOKUP_TABLE=$(mktemp)
    echo "recsim01 127.0.0.1" >"$LOOKUP_TABLE"
    "$BIN/oku-lookupd" --file "$LOOKUP_TABLE" --port "${OKU_LOOKUP_PORT:-6611}" --publish >/dev/null &
    LOOKUP=$!
    trap 'kill $SIM $LOOKUP 2>/dev/null || true; wait $SIM $LOOKUP 2>/dev/null || true; rm -f "$SIM_OUT" "$LOOKUP_TABLE"' EXIT
    echo "run: oku-lookupd (pid $LOOKUP) on port ${OKU_LOOKUP_PORT:-6611}: ID recsim01 is 127.0.0.1"
  fi
  echo "run: starting OkuClient"
  "$BIN/OkuClient"
  exit $?
fi

if [ -x "$BIN/OkuClient" ]; then
  echo "run: starting OkuClient (OKU_ROOT=$OKU_ROOT)"
  exec "$BIN/OkuClient"
fi

echo "run: OkuClient is not built yet. The build holds:"
ls -1 "$BIN" 2>/dev/null | sed 's/^/  /'
echo "run: libraries:"
ls -1 "$BUILD/lib" 2>/dev/null | grep '\.so$' | sed 's/^/  /'
echo "run: settings and stores live under OKU_ROOT=$OKU_ROOT"
