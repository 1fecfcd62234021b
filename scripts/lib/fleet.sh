# shellcheck shell=bash disable=SC2154
# The demo's fleet: three machines played on this one, each a NATS server and a gateway, and eight devices.
# Sourced, never run; uses what scripts/demo defines.

readonly gatewayNames=(rack-1 rack-2 rack-3)
# Which devices each gateway is given: desk-4 has two, so that one may fail.
readonly givenDevices=('1 2 3 4' '4 5 6' '7 8')
members=()
declare -A memberLogs=()

# startMember LOG COMMAND...: a program of the fleet, in a session of its own; terminated if this script is killed.
startMember() {
  setsid setpriv --pdeathsig TERM "${@:2}" </dev/null >"$temp/$1.log" 2>&1 &
  members+=($!)
  memberLogs[$!]=$temp/$1.log
}

memberFailed() {
  printf 'A program of the fleet ended unexpectedly. Its output:\n' >&2
  cat "${memberLogs[$1]}" >&2
  exit 1
}

waitForPort() { listens "$1" "${members[-1]}" || memberFailed "${members[-1]}"; }

endFleet() {
  local member
  ((${#members[@]})) || return 0
  kill -TERM "${members[@]}" 2>/dev/null || true
  for member in "${members[@]}"; do endProcess "$member"; done
}

# startServer NUMBER PORT ROUTE OTHER...: by the configuration that is installed, but its routes are plain.
startServer() {
  local folder=$temp/nats-$1 route
  mkdir "$folder"
  sed "s/127.0.0.1:4250/127.0.0.1:$2/" "$here/packaging/fleet/nats.conf" >"$folder/nats.conf"
  printf 'GATEWAY_PASSWORD: "%s"\nLISTENER_PASSWORD: "demo"\n' "$secret" >"$folder/passwords.conf"
  {
    printf 'server_name: "%s"\ncluster {\n  name: corvalux\n  listen: "127.0.0.1:%s"\n  no_advertise: true\n  routes: [' \
      "${gatewayNames[$1]}" "$3"
    for route in "${@:4}"; do printf '\n    "nats-route://127.0.0.1:%s"' "$route"; done
    printf '\n  ]\n}\n'
  } >"$folder/routes.conf"
  startMember "nats-$1" /usr/sbin/nats-server -c "$folder/nats.conf"
  waitForPort "$2"
}

# startServers: sets servers, the ports for gateways.
startServers() {
  local routes=() number
  for number in 0 1 2; do servers+=("$(freePort)") && routes+=("$(freePort)"); done
  for number in 0 1 2; do startServer "$number" "${servers[number]}" "${routes[number]}" "${routes[@]}"; done
}

# startDevices OPTION...: of the development host; sets devices, their ports by their numbers.
startDevices() {
  local number
  for number in {1..8}; do
    devices[number]=$(freePort)
    startMember "desk-$number" "$build/tools/devhost/corvalux-devhost" --set "serverUrl=127.0.0.1:${devices[number]}" \
      --seed "$number" "$@"
    waitForPort "${devices[number]}"
  done
}

# startGateway NUMBER OPTION...: the password is in a file, where nobody else sees it.
startGateway() {
  local port=8080 name=${gatewayNames[$1]} number given=()
  if answers "$port"; then port=$(freePort); fi
  for number in ${givenDevices[$1]}; do given+=("desk-$number=127.0.0.1:${devices[number]}"); done
  printf 'nats = "nats://gateway:%s@127.0.0.1:%s"\n' "$secret" "${servers[$1]}" >"$temp/$name.conf"
  startMember "$name" "$build/gateway/corvalux-gateway" --config "$temp/$name.conf" --name "$name" \
    --listen "127.0.0.1:$port" "${@:2}" "${given[@]}"
  waitForPort "$port"
  printf '  %s  http://127.0.0.1:%-5s/  process %-7s given %s\n' "$name" "$port" "${members[-1]}" "${given[*]%%=*}"
}

# runFleet SECONDS GATEWAY-OPTION... -- HOST-OPTION...
runFleet() {
  local servers=() devices=() options=() number ended seconds=$1 secret
  secret=$(od -A n -N 16 -t x1 /dev/urandom | tr -d ' \n')
  shift
  while [[ $1 != -- ]]; do options+=("$1") && shift; done
  startServers
  startDevices "${@:2}"
  echo 'Each gateway serves the eight devices of all three, until Ctrl-C:'
  for number in 0 1 2; do startGateway "$number" "${options[@]}"; done
  printf 'Listening as any NATS client may, for instance:\n  examples/run fleet-python nats://listener:demo@127.0.0.1:%s desk-7\n' \
    "${servers[0]}"
  sleep "${seconds:-infinity}" &
  front=$!
  wait -n -p ended "$front" "${members[@]}" || true
  [[ $ended == "$front" ]] || memberFailed "$ended"
}
