#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private disk service for one test: its own system-type dbus-daemon, systemd-udevd, polkitd and
# udisksd, started and stopped by pid around the command, with polkit rule files the test may write.
#
#   udisks_stack.sh run COMMAND [ARG...]   start the stack, run COMMAND in it, stop the stack
#   udisks_stack.sh clean                  stop and remove what runs that were killed left behind
#
# The stack and COMMAND run in a mount namespace of their own, where /etc/passwd and /etc/group know
# one more user (zarmo-udisks-user, uid 3199999: an ordinary user that no process of the machine
# is, which the bus and polkit need to find by name) and /etc/polkit-1/rules.d is a copy of the
# machine's: the rules the tests write there are never seen by the machine's own polkit.
#
# COMMAND gets DBUS_SYSTEM_BUS_ADDRESS (the private bus), ZARMO_TEST_POLKIT_RULES (a path prefix
# in /etc/polkit-1/rules.d for its own rule files, each "<prefix>NAME.rules") and
# ZARMO_TEST_UDISKS_LOGS (the daemons' logs). Its exit status is the script's; 77 (skip) when the
# stack cannot run here (not root, a daemon missing). A COMMAND given --gtest_list_tests runs
# without the stack: listing the tests starts no daemon.
#
# udevd probes every new block device of the machine while it runs, so the stack lives only as long
# as the command; runs of the script take one lock, so two stacks never run at once. Each daemon
# stops with its parent's death (the dbus-daemon, udevd and udisksd by the parent-death signal;
# polkitd, which changes user and so loses that signal, with its bus). What a killed run could not
# remove, a later run (or "clean") removes: its rule files, its folder and daemons.
set -u

readonly UDEVD=/lib/systemd/systemd-udevd
readonly POLKITD=/usr/lib/polkit-1/polkitd
readonly UDISKSD=/usr/libexec/udisks2/udisksd
readonly RULES_DIR=/etc/polkit-1/rules.d
readonly LOCK=/run/lock/zarmo-udisks-stack.lock
# The loop-device tests of every test run on the machine take this lock (MachineLockFile in
# tests/support/TestTags.cpp): udevd probes their devices as it probes ours.
readonly LOOP_LOCK=/run/lock/zarmo-test-loop_devices.lock
readonly STATE_PREFIX=/tmp/zarmo-udisks-stack-
readonly SCRATCH_USER=zarmo-udisks-user
readonly SCRATCH_UID=3199999

say() { echo "udisks_stack: $*" >&2; }

# The pid of a daemon a run recorded, if it is still that program.
live_daemon() {
  local pid=$1 program=$2
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] && tr '\0' '\n' <"/proc/$pid/cmdline" | head -1 | grep -qx "$program"
}

# Removes the rule files, daemons and folder of every earlier run whose script is gone.
clean_dead_runs() {
  local dir owner name pid program
  for dir in "$STATE_PREFIX"*; do
    [ -d "$dir" ] || continue
    owner=${dir#"$STATE_PREFIX"}
    [ "$owner" = "$$" ] && continue
    if [ -d "/proc/$owner" ] && grep -q udisks_stack "/proc/$owner/cmdline" 2>/dev/null; then continue; fi
    for name in udisksd polkitd udevd dbus; do
      [ -f "$dir/$name.pid" ] || continue
      pid=$(cat "$dir/$name.pid")
      program=$(cat "$dir/$name.program" 2>/dev/null)
      if live_daemon "$pid" "$program"; then
        say "stopping $name ($pid) left by run $owner"
        kill -KILL "$pid" 2>/dev/null
      fi
    done
    rm -f "$RULES_DIR/zarmo-test-$owner-"*.rules
    # udev's and udisks' run-time state, where that run made it.
    if ! pgrep -x systemd-udevd >/dev/null; then
      [ -f "$dir/made-udev-state" ] && rm -rf /run/udev
      [ -f "$dir/made-udisks-state" ] && rm -rf /run/udisks2
    fi
    rm -rf "$dir"
  done
  # Rule files whose run left no folder.
  local rule
  for rule in "$RULES_DIR"/zarmo-test-*.rules; do
    [ -e "$rule" ] || continue
    owner=${rule#"$RULES_DIR/zarmo-test-"}
    owner=${owner%%-*}
    [ "$owner" = "$$" ] && continue
    [ -d "/proc/$owner" ] && grep -q udisks_stack "/proc/$owner/cmdline" 2>/dev/null && continue
    rm -f "$rule"
  done
}

# Polls until the bus name has an owner, at most 30 s.
wait_for_name() {
  local name=$1 i
  for ((i = 0; i < 600; ++i)); do
    if busctl --address="$DBUS_SYSTEM_BUS_ADDRESS" status "$name" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  say "$name did not appear on the bus"
  return 1
}

# Starts a daemon in the background with its log; records its pid and program for stop and clean.
start() {
  local name=$1 program=$2
  shift 2
  setpriv --pdeathsig TERM -- "$program" "$@" >"$state/$name.log" 2>&1 </dev/null &
  echo $! >"$state/$name.pid"
  echo "$program" >"$state/$name.program"
}

# Stops one daemon by its pid: TERM, then KILL after 10 s.
stop() {
  local name=$1 pid i
  [ -f "$state/$name.pid" ] || return 0
  pid=$(cat "$state/$name.pid")
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 200; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    # A zombie has stopped; wait reaps it below.
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] && break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$state/$name.pid"
}

stop_all() {
  stop udisksd
  stop polkitd
  stop udevd
  stop dbus
  rm -f "$RULES_DIR/zarmo-test-$$-"*.rules
  # udev's and udisks' run-time state goes too when the machine had none before.
  [ "$had_udev_state" = yes ] || rm -rf /run/udev
  [ "$had_udisks_state" = yes ] || rm -rf /run/udisks2
  umount "$RULES_DIR" /etc/group /etc/passwd 2>/dev/null
  rm -rf "$state"
}

run() {
  for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
  done
  if [ "$(id -u)" -ne 0 ]; then
    say "the disk service's daemons need root; skipped"
    exit 77
  fi
  local program
  for program in dbus-daemon busctl udevadm setpriv "$UDEVD" "$POLKITD" "$UDISKSD"; do
    if ! command -v "$program" >/dev/null; then
      say "$program is not installed; skipped"
      exit 77
    fi
  done
  # Into a mount namespace of its own (once): what is bound over /etc below is seen there alone.
  if [ -z "${ZARMO_UDISKS_STACK_NAMESPACE:-}" ]; then
    if ! command -v unshare >/dev/null; then
      say "unshare is not installed; skipped"
      exit 77
    fi
    ZARMO_UDISKS_STACK_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" run "$@"
  fi
  exec 9>"$LOCK"
  flock 9
  exec 8>"$LOOP_LOCK"
  flock 8
  export ZARMO_TEST_LOOP_LOCK_HELD=1  # the test inside must not wait for it again
  clean_dead_runs
  if pgrep -x systemd-udevd >/dev/null || pgrep -x udisksd >/dev/null; then
    say "another udevd or udisksd runs on this machine; skipped"
    exit 77
  fi
  state="$STATE_PREFIX$$"
  had_udev_state=no
  [ -e /run/udev ] && had_udev_state=yes
  had_udisks_state=no
  [ -e /run/udisks2 ] && had_udisks_state=yes
  mkdir -m 0755 "$state" || exit 1
  [ "$had_udev_state" = yes ] || touch "$state/made-udev-state"
  [ "$had_udisks_state" = yes ] || touch "$state/made-udisks-state"
  trap stop_all EXIT
  trap 'exit 143' TERM INT HUP

  # The scratch user, and polkit's rules folder of this run (the machine's rules copied into it).
  cp /etc/passwd "$state/passwd" && cp /etc/group "$state/group" || exit 1
  echo "$SCRATCH_USER:x:$SCRATCH_UID:$SCRATCH_UID:Zarmo test user:/nonexistent:/usr/sbin/nologin" >>"$state/passwd"
  echo "$SCRATCH_USER:x:$SCRATCH_UID:" >>"$state/group"
  mkdir -m 0755 "$state/rules.d" || exit 1
  find "$RULES_DIR" -maxdepth 1 -name '*.rules' ! -name 'zarmo-test-*' -exec cp -p {} "$state/rules.d/" \; 2>/dev/null
  mount --bind "$state/passwd" /etc/passwd && mount --bind "$state/group" /etc/group &&
    mount --bind "$state/rules.d" "$RULES_DIR" || { say "cannot bind the test's user and rules over /etc"; exit 1; }

  # The bus: system type (so the daemons' own policies apply), no service activation (nothing
  # starts but what is started here), the policies of the installed services.
  cat >"$state/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=$state/system_bus_socket</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
EOF
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$state/system_bus_socket"
  start dbus "$(command -v dbus-daemon)" --config-file="$state/bus.conf" --nofork --nopidfile
  wait_for_name org.freedesktop.DBus || exit 1
  start udevd "$UDEVD"
  local i
  for ((i = 0; i < 600; ++i)); do
    [ -S /run/udev/control ] && udevadm control --ping >/dev/null 2>&1 && break
    sleep 0.05
  done
  start polkitd "$POLKITD" ${ZARMO_POLKITD_DEBUG:+}${ZARMO_POLKITD_DEBUG:---no-debug}
  wait_for_name org.freedesktop.PolicyKit1 || exit 1
  start udisksd "$UDISKSD"
  wait_for_name org.freedesktop.UDisks2 || exit 1

  export ZARMO_TEST_POLKIT_RULES="$RULES_DIR/zarmo-test-$$-"
  export ZARMO_TEST_UDISKS_LOGS="$state"
  # In the background, so that a TERM stops the command and the stack at once.
  "$@" <&0 &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null; wait "$child"; exit 143' TERM INT HUP
  wait "$child"
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    say "the command failed ($status); the daemons' logs:"
    tail -n 20 "$state"/*.log >&2
  fi
  exit "$status"
}

case "${1:-}" in
  run)
    shift
    [ $# -gt 0 ] || { say "run needs a command"; exit 2; }
    run "$@"
    ;;
  clean)
    exec 9>"$LOCK"
    flock 9
    clean_dead_runs
    ;;
  *)
    say "usage: $0 run COMMAND [ARG...] | clean"
    exit 2
    ;;
esac
