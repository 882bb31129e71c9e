#!/bin/sh
# Recording stand-in for systemctl, deb-systemd-invoke and deb-systemd-helper
# inside the throwaway root of lifecycle_test.sh: it writes each call to
# /standin/calls and keeps two facts of a service manager, whether the agent
# is enabled (/standin/enabled) and whether it runs (/standin/running), so that
# the maintainer scripts' questions get true answers and try-restart and stop
# can be seen to act. Nothing real is ever started, stopped or powered off.
name=$(basename "$0")
echo "$name $*" >>/standin/calls
case "$name $*" in
"deb-systemd-helper "*was-enabled* | "deb-systemd-helper "*debian-installed* | \
    "deb-systemd-helper "*is-enabled* | "systemctl "*is-enabled*)
    [ -e /standin/enabled ]; exit $? ;;
"systemctl "*is-active*) [ -e /standin/running ]; exit $? ;;
"deb-systemd-helper "*" enable "* | "systemctl "*" enable "*) touch /standin/enabled ;;
"deb-systemd-invoke start "* | "deb-systemd-invoke restart "*) touch /standin/running ;;
"deb-systemd-invoke try-restart "*) [ -e /standin/running ] && echo "restarted" >>/standin/calls ;;
"deb-systemd-invoke stop "*) rm -f /standin/running ;;
esac
exit 0
