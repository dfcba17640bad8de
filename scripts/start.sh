#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on a working copy of the demo root.
# The copy (build/demo-root) is made on the first start and kept afterwards, so the program's
# own changes to its configuration and data survive; remove it to start from the demo again.
# The simulated instrument runs beside it on COM1 of the copy (<root>/Ports/COM1), logging as a
# deployed instrument does, and a second one reports the Breakwater station over the radio data
# port (<root>/Ports/COM2, opened at start-up); both are stopped when the program ends.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

root="$PWD/build/demo-root"
if [ ! -d "$root" ]; then
  mkdir -p "$root"
  cp -r data/demo/. "$root"/
  mkdir -p "$root/Data" "$root/Manuals"
  # Configuration paths are absolute: point them at the copy.
  sed -i "s|@ROOT@|$root|g" "$root/Setup/HARBOURLINE.INI"
fi
# A prediction slot serves the current year only: whenever a demo station's file in the copy is
# for another year, this year's is made from the station's constants (fitted to the demo's
# heights), so the demo never runs on a file of another year.
year="$(date +%Y)"
for station in Pier Breakwater; do
  file="$root/Prediction/$station.kp04"
  if ! head -n 1 "$file" 2>/dev/null | grep -Eq "(^|[^0-9])$year([^0-9]|\$)"; then
    build/tools/harbourline-tool/harbourline-tool prediction-file \
      --constants "data/demo/Prediction/$station.csv" --station "$station" --year "$year" \
      --output "$file" >/dev/null
  fi
done
# The operator's manual, typeset by the build from docs/manual.
mkdir -p "$root/Manuals"
cp build/manual/Harbourline.pdf "$root/Manuals/Harbourline.pdf"
mkdir -p "$root/Manuals/html"
cp build/manual/html/index.html build/manual/html/*.png "$root/Manuals/html/"
build/tools/instrument-sim/harbourline-sim --root "$root" --com 1 \
  --prediction "$root/Prediction/Pier.kp04" --run >/dev/null &
sim=$!
mkdir -p "$root/Ports"
build/tools/instrument-sim/harbourline-sim --data-link "$root/Ports/COM2" --station 2 \
  --serial 54322 --prediction "$root/Prediction/Breakwater.kp04" --run >/dev/null &
radio=$!
# With mosquitto installed, a local broker runs beside the demo and the demo publishes every
# sample to it. Its port is 18830 when that is free, otherwise any free port; the demo's
# configuration follows it (the port it was given last is kept in Broker/port) and the port is
# printed (watch with: mosquitto_sub -h 127.0.0.1 -p PORT -t 'harbourline/#' -v).
broker=""
mosquitto_program="$(command -v mosquitto || true)"
[ -z "$mosquitto_program" ] && [ -x /usr/sbin/mosquitto ] && mosquitto_program=/usr/sbin/mosquitto
if [ -n "$mosquitto_program" ]; then
  mkdir -p "$root/Broker"
  port=$(python3 - <<'PY'
import socket
s = socket.socket()
try:
    s.bind(("127.0.0.1", 18830))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
PY
)
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" \
    >"$root/Broker/mosquitto.conf"
  "$mosquitto_program" -c "$root/Broker/mosquitto.conf" 2>"$root/Broker/mosquitto.log" &
  broker=$!
  ini="$root/Setup/HARBOURLINE.INI"
  if ! grep -q '^\[Network\]' "$ini"; then
    printf '\n[Network]\nEnabled=1\nBroker Host=127.0.0.1\nBroker Port=%s\nTopic Prefix=harbourline\nSite=demo\n' \
      "$port" >>"$ini"
  else
    # Only the demo's own broker entry moves (a copy made before the port was chosen has 18830);
    # a broker the operator set up stays as it is.
    last=18830
    [ -f "$root/Broker/port" ] && last=$(cat "$root/Broker/port")
    python3 - "$ini" "$last" "$port" <<'PY'
import sys
path, old, new = sys.argv[1:]
lines = open(path, encoding="latin-1").read().split("\n")
section, host = "", ""
for line in lines:
    if line.startswith("["):
        section = line.strip()
    elif section == "[Network]" and line.startswith("Broker Host="):
        host = line.split("=", 1)[1].strip()
out, section = [], ""
for line in lines:
    if line.startswith("["):
        section = line.strip()
    elif (section == "[Network]" and host == "127.0.0.1" and
          line.strip() == "Broker Port=" + old):
        line = "Broker Port=" + new
    out.append(line)
open(path, "w", encoding="latin-1").write("\n".join(out))
PY
  fi
  echo "$port" >"$root/Broker/port"
  echo "The demo's broker listens on 127.0.0.1:$port"
fi
# The demo serves its status page and data API on http://127.0.0.1:8090/ (see the README).
grep -q '^\[Web\]' "$root/Setup/HARBOURLINE.INI" ||
  printf '\n[Web]\nEnabled=1\nAddress=127.0.0.1\nPort=8090\n' >>"$root/Setup/HARBOURLINE.INI"
trap 'kill "$sim" "$radio" $broker 2>/dev/null; wait "$sim" "$radio" $broker 2>/dev/null || true' EXIT
# Give the simulators a moment to make their port links before the program lists the ports.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -L "$root/Ports/COM1" ] && [ -L "$root/Ports/COM2" ] && break
  sleep 0.2
done
build/src/app/harbourline --root "$root" "$@"
