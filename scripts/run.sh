#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts vx7, with its crash reporter beside it,
# against a local demo service that serves the Danish-English dictionary. With a display, vx7
# opens its window there; without one, it runs under Xvfb with the openbox window manager and a
# picture of its window alone is written to VX7_SCREENSHOT (default build-run/vx7-demo.png). The
# demo's files (settings, downloads, logs) stay under build-run/demo; the user's own are left
# alone.
set -euo pipefail
cd "$(dirname "$0")/.."

has_display=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  has_display=1
fi
groups=(browser demo desktop)
bash scripts/install-deps.sh "${groups[@]}"

# The programs as the test command builds and tests them.
source scripts/build-folders.sh
build=$product_build
configure_product_build
prepare_product_build_environment
"${product_build_environment[@]}" cmake --build "$build" -j "$(nproc)" --target vx7 tumbleguard demo_service

program="$build/src/entrypoint/vx7.exe"
# The crash reporter beside the program, as the installed tree has it: a crash shows its consent
# dialog.
ln -f "$build/tumbleguard/tumbleguard.exe" "$(dirname "$program")/tumbleguard.exe" 2>/dev/null \
  || cp -f "$build/tumbleguard/tumbleguard.exe" "$(dirname "$program")/tumbleguard.exe"
demo="$PWD/$build/demo"
screenshot="${VX7_SCREENSHOT:-$build/vx7-demo.png}"
mkdir -p "$demo"

# The browser the program drives: Debian's Chromium, in a window of the display.
browser_folder="$(dirname "$program")/runtimes/webview2"
if [ ! -f "$browser_folder/webview2.conf" ]; then
  mkdir -p "$browser_folder"
  printf 'engine=chromium\nbinary=/usr/lib/chromium/chromium\ndisplay=auto\n' >"$browser_folder/webview2.conf"
fi

# Every program started here runs in the background in a process group of its own (job
# control), so that the script stays free to take signals while they run, and each group can be
# ended with everything in it.
set -m
pids=()
alive() {
  local pid
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && return 0
  done
  return 1
}
# A stopped program is continued after the signal, so that it can act on it.
signal_all() {
  local pid
  for pid in "${pids[@]}"; do
    kill "-$1" -- "-$pid" 2>/dev/null || kill "-$1" "$pid" 2>/dev/null || true
    kill -CONT -- "-$pid" 2>/dev/null || kill -CONT "$pid" 2>/dev/null || true
  done
}
# A termination request first, so that vx7 closes its window and saves its state as the user
# would, and to vx7 alone while its display still runs; then to the rest. Whatever still runs a
# second and a half later is killed.
program_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null; then
    kill -CONT "$program_pid" 2>/dev/null || true
    for _ in $(seq 15); do
      kill -0 "$program_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  signal_all TERM
  for _ in $(seq 15); do
    alive || return 0
    sleep 0.1
  done
  signal_all KILL
}
trap cleanup EXIT
# Ctrl+C in the terminal or a signal sent to this script ends it through its exit, and so
# everything it started.
trap 'exit 130' INT
trap 'exit 143' TERM

# The demo service lives until this script ends, and ends with it however it ends: every program
# started after it gets the ends of its pipes closed. It names its address once the dictionary is
# converted and it answers.
source scripts/demo-service.sh
if ! start_demo_service "$demo/service.log" "$build/tools/demo_service/demo_service" --work "$demo/service"; then
  echo "The demo service did not start; its messages are in $demo/service.log." >&2
  exit 1
fi
pids+=("$service_pid")
echo "Demo service on $service_origin (the dictionary of dict-freedict-dan-eng)."
if [ -n "$service_user" ]; then
  echo "Its account for the Account view: user name \"$service_user\", password \"$service_password\"."
fi

export VX7_WINAPI_ROOT="$demo/root"
# The crash reporter's upload stays on this machine too: the demo service takes no reports, so
# sending one ends with its refusal, and the dump stays where the dialog says.
export VX7_WINAPI_HOST_MAP="https://www.valmerik.com=$service_origin,https://crash.valmerik.com=$service_origin"

# The program runs in the background and the script waits for it: a shell runs its signal
# traps only between commands, never while a command runs in the foreground. It waits for the
# program to end, not to stop: wait also returns when the program is stopped (kill -STOP), and
# while it stays stopped the script looks again twice a second; continued, it goes on.
run_program() {
  "$program" "$@" {service_in}>&- {service_out}<&- &
  program_pid=$!
  pids+=($!)
  local status
  while :; do
    status=0
    wait "$program_pid" || status=$?
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.5 &
    wait "$!" || true
  done
  # After a crash the crash reporter, which the program started in its process group, still
  # shows its consent dialog: the demo goes on until the person has answered it.
  while kill -0 -- "-$program_pid" 2>/dev/null; do
    sleep 0.5 &
    wait "$!" || true
  done
  exit "$status"
}

if [ "$has_display" = 1 ]; then
  run_program "$@"
fi

# No display: a virtual one with a window manager, and a picture of the program's window once the
# application shows its view (its title then names the view).
exec {xvfb_out}< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>"$demo/xvfb.log" \
  {service_in}>&- {service_out}<&-)
pids+=($!)
read -r -t 30 -u "$xvfb_out" display_number
export DISPLAY=":$display_number"
openbox --sm-disable >"$demo/openbox.log" 2>&1 {service_in}>&- {service_out}<&- &
pids+=($!)
# The picture is taken beside the program.
(
  # The page's title names the view once the application shows it; the page lives in the main
  # window (class WindowsFrontend), which is what the picture shows.
  if timeout 120 bash -c 'until xdotool search --name "^Tavimoro 5 – " >/dev/null 2>&1 \
        && xdotool search --onlyvisible --class WindowsFrontend >/dev/null 2>&1; do sleep 0.5; done'; then
    window=$(xdotool search --onlyvisible --class WindowsFrontend | head -n 1)
    import -window "$window" "$screenshot"
    echo "vx7 runs under Xvfb on $DISPLAY; a picture of its window is in $screenshot."
    echo "Press Ctrl+C to end it."
  else
    echo "vx7 showed no page within two minutes; its log is under $demo/root." >&2
  fi
) {service_in}>&- {service_out}<&- &
pids+=($!)
run_program "$@"
