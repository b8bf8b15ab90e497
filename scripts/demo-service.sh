# Sourced by run.sh: starts the demo service and reads where it answers.
#
# start_demo_service LOG PROGRAM [ARGUMENT...]
#
# Starts the service as a background job, its standard error in LOG, and waits until it names its
# address (it converts the dictionary first). It ends when its standard input closes: a pipe whose
# write end only this shell holds, so that the service ends with the shell however the shell ends,
# killed too, and lives as long as the shell does, whatever happens to the shell's other programs
# or to the service's own process (stopped and continued: a coprocess' pipes would be closed once
# the shell saw it stopped). The ends stay open in this shell as service_in and service_out:
# every program it starts afterwards gets them closed ({service_in}>&- {service_out}<&-).
#
# Sets service_pid and service_origin, and service_user and service_password when the service
# names its account; returns 1 when it did not name its address.
start_demo_service() {
  local log=$1 pipes word
  shift
  pipes=$(mktemp -d)
  mkfifo -m 600 "$pipes/in" "$pipes/out"
  # Opened for reading and writing, the input waits for no reader; the service's output is met
  # by the read below.
  exec {service_in}<>"$pipes/in"
  "$@" <"$pipes/in" >"$pipes/out" 2>"$log" {service_in}>&- &
  service_pid=$!
  exec {service_out}<"$pipes/out"
  rm -r "$pipes"
  service_origin="" service_user="" service_password=""
  read -r -t 300 -u "$service_out" word service_origin || true
  if [ "${word:-}" != origin ] || [ -z "$service_origin" ]; then
    return 1
  fi
  read -r -t 30 -u "$service_out" word service_user service_password || true
  if [ "${word:-}" != account ]; then
    service_user="" service_password=""
  fi
}
