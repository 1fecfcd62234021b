# shellcheck shell=bash disable=SC2154
# The demo's fleet: three machines played on this one, each a NATS server and a gateway, and eight devices.
# Sourced, never run; uses what scripts/demo defines.

# Which devices each gateway is given: desk-4 has two, so that one may fail.
readonly givenDevices=('1 2 3 4' '4 5 6' '7 8')
declare -A members=() # their names, by process
member=

# startMember NAME COMMAND...: in a session of its own; terminated if this script is killed. Sets member, its process.
startMember() {
  setsid setpriv --pdeathsig TERM "${@:2}" </dev/null >"$temp/$1.log" 2>&1 &
  member=$!
  members[$member]=$1
}

# waitForMember PORT
waitForMember() {
  listens "$1" "$member" && return
  printf '%s did not start. Its output:\n' "${members[$member]}" >&2
  cat "$temp/${members[$member]}.log" >&2
  exit 1
}

endFleet() {
  local process
  ((${#members[@]})) || return 0
  kill -TERM "${!members[@]}" 2>/dev/null || true
  for process in "${!members[@]}"; do endProcess "$process"; done
}

# configureServer NAME PORT ROUTE OTHER...: as installed, but its routes are plain.
configureServer() {
  local folder=$temp/$1 route
  mkdir "$folder"
  sed "s/127.0.0.1:4250/127.0.0.1:$2/" "$here/packaging/fleet/nats.conf" >"$folder/nats.conf"
  printf 'GATEWAY_PASSWORD: "%s"\nLISTENER_PASSWORD: "demo"\n' "$secret" >"$folder/passwords.conf"
  {
    printf 'server_name: "%s"\ncluster {\n  name: corvalux\n  listen: "127.0.0.1:%s"\n  no_advertise: true\n' "$1" "$3"
    printf '  routes: [\n'
    for route in "${@:4}"; do printf '    "nats-route://127.0.0.1:%s"\n' "$route"; done
    printf '  ]\n}\n'
  } >"$folder/routes.conf"
}

# startServer NAME
startServer() { startMember "$1" /usr/sbin/nats-server -c "$temp/$1/nats.conf"; }

# startDevices OPTION...: of the development host; sets devices, their ports by their numbers.
startDevices() {
  local number
  for number in {1..8}; do
    devices[number]=$(freePort)
    startMember "desk-$number" "$build/tools/devhost/corvalux-devhost" --set "serverUrl=127.0.0.1:${devices[number]}" \
      --seed "$number" "$@"
    waitForMember "${devices[number]}"
  done
}

# startGateway NUMBER OPTION...: its password is in a file, where nobody else sees it.
startGateway() {
  local port=8080 name=rack-$1 number given=()
  if answers "$port"; then port=$(freePort); fi
  for number in ${givenDevices[$1 - 1]}; do given+=("desk-$number=127.0.0.1:${devices[number]}"); done
  printf 'nats = "nats://gateway:%s@127.0.0.1:%s"\n' "$secret" "${servers[$1]}" >"$temp/$name.conf"
  startMember "$name" "$build/gateway/corvalux-gateway" --config "$temp/$name.conf" --name "$name" \
    --listen "127.0.0.1:$port" "${@:2}" "${given[@]}"
  waitForMember "$port"
  printf '  %s  http://127.0.0.1:%-7s process %-8s given %s\n' "$name" "$port/" "$member" "${given[*]%%=*}"
}

# startMachines OPTION...: of the gateways.
startMachines() {
  local routes=() number
  for number in 1 2 3; do servers[number]=$(freePort) && routes[number]=$(freePort); done
  for number in 1 2 3; do
    configureServer "nats-$number" "${servers[number]}" "${routes[number]}" "${routes[@]}"
    startServer "nats-$number"
    waitForMember "${servers[number]}"
  done
  echo 'Each gateway serves the eight devices of all three, until Ctrl-C:'
  for number in 1 2 3; do startGateway "$number" "$@"; done
}

# watchFleet: until `front` ends. Who ends before is named; a server starts again, as its unit would have it.
watchFleet() {
  local ended name
  while true; do
    wait -n -p ended "$front" "${!members[@]}" || true
    [[ $ended != "$front" ]] || return 0
    name=${members[$ended]}
    unset "members[$ended]"
    printf '%s has ended.\n' "$name"
    [[ $name != nats-* ]] || startServer "$name"
  done
}

# runFleet SECONDS GATEWAY-OPTION... -- HOST-OPTION...
runFleet() {
  local servers=() devices=() options=() seconds=$1 secret
  secret=$(od -A n -N 16 -t x1 /dev/urandom | tr -d ' \n')
  shift
  while [[ $1 != -- ]]; do options+=("$1") && shift; done
  startDevices "${@:2}"
  startMachines "${options[@]}"
  printf 'desk-4 was given to two: kill one of their processes, and it goes on at the others. Any NATS client may listen:\n'
  printf '  examples/run fleet-python nats://listener:demo@127.0.0.1:%s desk-7\n' "${servers[1]}"
  sleep "${seconds:-infinity}" &
  front=$!
  watchFleet
}
