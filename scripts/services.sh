#!/usr/bin/env bash
# Starts and stops the services the network tests use, all on loopback only:
#   - a private D-Bus system bus and an avahi-daemon that publishes on "lo" alone
#     (allow-interfaces=lo, no IPv6, no wide-area), so no mDNS packet leaves this machine;
#   - a PostgreSQL server in a temporary folder, listening on 127.0.0.1 on a free port.
# Nothing here is machine-wide: avahi-daemon runs in its own mount and network namespaces (its pid
# file, sockets and loopback are its own), so it runs beside the machine's daemon and beside another
# start of this script, and two runs never see each other's services.
# Usage: scripts/services.sh start <folder>   writes <folder>/env (KEY=value lines for the tests)
#        scripts/services.sh stop <folder>    stops whatever start left running there
# A service that cannot start is left out with a note; the tests that need it then skip.
set -uo pipefail
action=${1:?start or stop}
folder=${2:?state folder}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

note() { echo "services: $*" >&2; }

# Waits until the command succeeds or the process in the pid file has ended; the guard is only
# against a hang (a daemon starts in well under a second on a quiet machine).
wait_for() {
  local pidfile=$1
  shift
  for _ in $(seq 1200); do
    "$@" 2>/dev/null && return 0
    kill -0 "$(cat "$pidfile")" 2>/dev/null || break
    sleep 0.1
  done
  "$@" 2>/dev/null
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

start_avahi() {
  command -v dbus-daemon >/dev/null && command -v avahi-daemon >/dev/null || {
    note "dbus-daemon or avahi-daemon missing; Avahi tests skip"
    return
  }
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    note "avahi-daemon needs root, unshare and ip for its private namespaces; Avahi tests skip"
    return
  fi
  local bus="$folder/dbus"
  mkdir -p "$bus"
  cat >"$bus/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="org.freedesktop.Avahi"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$bus/bus.conf" --nofork --nopidfile >"$bus/log" 2>&1 &
  echo $! >"$bus/pid"
  wait_for "$bus/pid" test -S "$bus/system_bus_socket"
  [ -S "$bus/system_bus_socket" ] || { note "the private system bus did not start"; return; }

  # Loopback has no MULTICAST flag, but avahi 0.8 accepts it when it is the only allowed interface.
  cat >"$folder/avahi-daemon.conf" <<EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
EOF
  # The daemon keeps its pid file and sockets under /run/avahi-daemon: a tmpfs over /run in a
  # private mount namespace makes them its own. A private network namespace gives it a loopback of
  # its own, so its multicast meets no other daemon's; the addresses it hands out (127.0.0.1) are
  # the same numbers on the tests' loopback, and its clients reach it over the bus's socket file.
  # The machine's static services are not published here.
  mkdir -p "$folder/avahi-services"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$bus/system_bus_socket" \
    unshare --mount --net --propagation private -- sh -c '
      set -e
      ip link set lo up
      mount -t tmpfs -o mode=0755 gloamhold-avahi /run
      mkdir -p /run/avahi-daemon
      if [ -d /etc/avahi/services ]; then mount --bind "$1" /etc/avahi/services; fi
      exec avahi-daemon -f "$2" --no-drop-root --no-chroot --no-rlimits' \
    sh "$folder/avahi-services" "$folder/avahi-daemon.conf" >"$folder/avahi.log" 2>&1 &
  echo $! >"$folder/avahi.pid"
  wait_for "$folder/avahi.pid" grep -q "Server startup complete" "$folder/avahi.log"
  if ! grep -q "Server startup complete" "$folder/avahi.log"; then
    note "avahi-daemon did not start: $(tail -n 3 "$folder/avahi.log" | tr '\n' ' ')"
    return
  fi
  if grep "New relevant interface" "$folder/avahi.log" | grep -qv " lo\."; then
    note "avahi-daemon took an interface other than lo; stopping it"
    stop_pid "$folder/avahi.pid"
    return
  fi
  {
    echo "DBUS_SYSTEM_BUS_ADDRESS='unix:path=$bus/system_bus_socket'"
    echo "GLOAMHOLD_TEST_AVAHI_LOOPBACK=1"
  } >>"$folder/env"
}

start_postgres() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$bin" ] && [ -x "$bin/initdb" ] || { note "PostgreSQL server missing; database tests skip"; return; }
  local data="$folder/pg" run=()
  mkdir -p "$data"
  # postgres refuses to run as root.
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { note "no postgres user to run the server as; database tests skip"; return; }
    chown postgres: "$data"
    chmod o+x "$folder"
    run=(runuser -u postgres --)
  fi
  if ! "${run[@]}" "$bin/initdb" -D "$data/db" -U gloamhold -A trust -E UTF8 --locale=C.UTF-8 >"$folder/initdb.log" 2>&1; then
    note "initdb failed: $(tail -n 3 "$folder/initdb.log" | tr '\n' ' ')"
    return
  fi
  # A free port may be taken between asking for it and the server's bind: then ask again.
  local port started=""
  for _ in $(seq 20); do
    port=$(free_port)
    rm -f "$data/log"
    if "${run[@]}" "$bin/pg_ctl" -D "$data/db" -l "$data/log" -w -t 600 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $data -c fsync=off" start >/dev/null 2>&1; then
      started=1
      break
    fi
    grep -q "could not bind\|Address already in use" "$data/log" || break
  done
  if [ -z "$started" ]; then
    note "the PostgreSQL server did not start: $(tail -n 3 "$data/log" | tr '\n' ' ')"
    return
  fi
  echo "$bin" >"$folder/pg.bin"
  echo "GLOAMHOLD_TEST_POSTGRES='host=127.0.0.1 port=$port dbname=postgres user=gloamhold'" >>"$folder/env"
}

stop_pid() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$file"
}

case "$action" in
  start)
    : >"$folder/env"
    start_avahi
    start_postgres
    ;;
  stop)
    if [ -f "$folder/pg.bin" ]; then
      run=()
      [ "$(id -u)" -eq 0 ] && run=(runuser -u postgres --)
      "${run[@]}" "$(cat "$folder/pg.bin")/pg_ctl" -D "$folder/pg/db" -m fast -w stop >/dev/null 2>&1
      rm -f "$folder/pg.bin"
    fi
    stop_pid "$folder/avahi.pid"
    stop_pid "$folder/dbus/pid"
    ;;
  *)
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
    ;;
esac
exit 0
