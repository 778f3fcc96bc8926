#!/usr/bin/env bash
# The desktop's disk services for the UDisks2 tests, as root:
#   udisks_services.sh start STATE_DIR   system bus, udevd, polkitd, udisksd (each only when
#                                        none runs), three test users and a polkit rule for them
#   udisks_services.sh stop STATE_DIR    stops what start started (by pid), removes the rule
#                                        and the users
# start prints "allowed=USER denied=USER asking=USER rule=FILE" on success; it exits 77 with a
# reason on stderr when this machine cannot run them. The rule grants every UDisks2 action to
# the allowed user, refuses them to the denied user and leaves the asking user to the default
# policy (which wants an administrator's password). Services that were already running are
# used as they are and never stopped; a lock keeps two runs (of any worktree) from starting or
# stopping them at the same time.
set -u

action=${1:-}
state=${2:-}
[ -n "$action" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }

lock_file=/run/lock/ravelin-udisks-services.lock
udisksd=/usr/libexec/udisks2/udisksd
polkitd=/usr/lib/polkit-1/polkitd
udevd=/lib/systemd/systemd-udevd

skip() { echo "$*" >&2; exit 77; }

bus_ping() {
  dbus-send --system --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1
}

name_owned() {
  dbus-send --system --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null |
    grep -q "boolean true"
}

# wait_for TENTHS COMMAND...: true once COMMAND succeeds, polling every 0.1 s.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

started() { echo "$1 $2" >>"$state/started"; }

start() {
  [ "$(id -u)" -eq 0 ] || skip "needs root (services, users, polkit rules)"
  for tool in dbus-daemon dbus-send useradd userdel pkcheck runuser; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
  done
  for program in "$udisksd" "$polkitd" "$udevd"; do
    [ -x "$program" ] || skip "$program is not installed (scripts/install-deps.sh)"
  done
  mkdir -p "$state"
  : >"$state/started"
  # The lock stays held by a process of its own until stop (at most 15 minutes, should a run
  # die without stopping).
  sleep 900 </dev/null >/dev/null 2>&1 &
  started lock-holder $!
  exec 9>&-

  if ! bus_ping; then
    mkdir -p /run/dbus
    # A pid file left by a bus that is gone would stop the new one from starting.
    if [ -f /run/dbus/pid ] && ! kill -0 "$(cat /run/dbus/pid)" 2>/dev/null; then
      rm -f /run/dbus/pid
    fi
    dbus-daemon --system --fork --print-pid=1 >"$state/dbus.pid" 2>"$state/dbus.log" \
      </dev/null 9>&- ||
      skip "dbus-daemon --system would not start"
    started dbus "$(cat "$state/dbus.pid")"
    wait_for 50 bus_ping || skip "the system bus does not answer"
  fi

  if ! udevadm control --ping >/dev/null 2>&1; then
    "$udevd" </dev/null >/dev/null 2>&1 9>&- &
    started udevd $!
    wait_for 50 udevadm control --ping >/dev/null 2>&1 || skip "systemd-udevd would not start"
  fi

  # Test users, unique to this run (names fit the 32 characters of a user name).
  local tag
  tag=$(printf '%x%x' "$$" "$(date +%s)" | tail -c 10)
  for role in ok no ask; do
    useradd --no-create-home --no-user-group --gid nogroup --shell /usr/sbin/nologin \
      "rvl-$role-$tag" || skip "useradd failed"
    echo "rvl-$role-$tag" >>"$state/users"
  done
  local rule=/etc/polkit-1/rules.d/49-ravelin-test-$tag.rules
  mkdir -p /etc/polkit-1/rules.d
  cat >"$rule" <<EOF
// Made by Ravelin's tests for users of one test run; removed when the run ends.
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.") != 0)
        return polkit.Result.NOT_HANDLED;
    if (subject.user == "rvl-ok-$tag")
        return polkit.Result.YES;
    if (subject.user == "rvl-no-$tag")
        return polkit.Result.NO;
    return polkit.Result.NOT_HANDLED;
});
EOF
  echo "$rule" >"$state/rule"

  if ! name_owned org.freedesktop.PolicyKit1; then
    "$polkitd" --no-debug </dev/null >"$state/polkitd.log" 2>&1 9>&- &
    started polkitd $!
    wait_for 50 name_owned org.freedesktop.PolicyKit1 || skip "polkitd would not start"
  fi
  # The rule counts once polkit has read it (a running polkitd rereads its rules on a change).
  granted() {
    runuser -u "rvl-ok-$tag" -- sh -c \
      'exec pkcheck --action-id org.freedesktop.udisks2.open-device --process $$' \
      >/dev/null 2>&1
  }
  wait_for 50 granted || skip "polkit does not apply the test rule"

  if ! name_owned org.freedesktop.UDisks2; then
    "$udisksd" --no-debug </dev/null >"$state/udisksd.log" 2>&1 9>&- &
    started udisksd $!
    wait_for 100 name_owned org.freedesktop.UDisks2 || skip "udisksd would not start"
  fi
  echo "allowed=rvl-ok-$tag denied=rvl-no-$tag asking=rvl-ask-$tag rule=$rule"
}

stop() {
  # Last started, first stopped: udisksd and polkitd before the bus they are on.
  if [ -f "$state/started" ]; then
    tac "$state/started" | while read -r name pid; do
      kill "$pid" 2>/dev/null || continue
      for ((i = 0; i < 50; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null
      if [ "$name" = dbus ] && [ "$(cat /run/dbus/pid 2>/dev/null)" = "$pid" ]; then
        rm -f /run/dbus/pid
      fi
    done
    rm -f "$state/started"
  fi
  if [ -f "$state/rule" ]; then
    rm -f "$(cat "$state/rule")" "$state/rule"
  fi
  if [ -f "$state/users" ]; then
    while read -r user; do
      userdel "$user" 2>/dev/null
    done <"$state/users"
    rm -f "$state/users"
  fi
}

mkdir -p /run/lock
exec 9>"$lock_file"
case "$action" in
start)
  # Held until stop: another run waits rather than sharing services it might stop under us.
  flock -w 300 9 || skip "another test run held the services for 5 minutes"
  (start)
  status=$?
  [ $status -eq 0 ] || stop
  exit $status
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
  ;;
esac
