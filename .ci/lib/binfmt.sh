# How .ci/bin/foreign-test and tools/qemu-i386, which source this, have
# qemu-user run foreign programs: through a binfmt_misc of a user
# namespace's own, which Linux 6.7 and later give (Debian 12's backports
# kernel among them), or else the machine's entry, which qemu-user-static
# registers, left as it is.
# shellcheck shell=sh

# binfmt_route NAME: "private" where the kernel gives a user namespace a
# binfmt_misc of its own; else "machine" where the machine's binfmt_misc
# has the entry NAME enabled, with flag F so that it serves in chroots
# too; else it fails, saying what would serve.
binfmt_route() {
	kernel=$(uname -r)
	minor=${kernel#*.}
	if [ "${kernel%%.*}" -gt 6 ] || { [ "${kernel%%.*}" -eq 6 ] && [ "${minor%%[!0-9]*}" -ge 7 ]; }; then
		echo private
	elif grep -qx enabled "/proc/sys/fs/binfmt_misc/$1" 2>/dev/null &&
		grep -q '^flags: .*F' "/proc/sys/fs/binfmt_misc/$1"; then
		echo machine
	else
		echo "${0##*/}: Linux $kernel gives a user namespace no binfmt_misc of its own," \
			"and this machine's binfmt_misc has no entry $1 with flag F; Linux 6.7 or" \
			"later (Debian 12's backports kernel) serves, or that entry, which qemu-user-static registers" >&2
		return 1
	fi
}

# binfmt_unshare NAME INTERPRETER MAGIC:MASK|"" root|subordinate COMMAND...:
# COMMAND, as root, in user, mount and PID namespaces of its own, the
# user's subordinate ids mapped too if asked; on the route "private"
# with a binfmt_misc whose one entry NAME, flag F, has the kernel open
# INTERPRETER now, so that chroots find it. Without MAGIC:MASK they are
# qemu-user-static's for NAME. Its first process, a shell, reaps what
# COMMAND leaves behind.
binfmt_unshare() {
	route=$(binfmt_route "$1") || return 1
	entry=
	if [ "$route" = private ]; then
		magic=$3
		if [ -z "$magic" ]; then
			conf=/usr/lib/binfmt.d/$1.conf
			if [ ! -f "$conf" ]; then
				echo "${0##*/}: no $conf, which qemu-user-static gives" >&2
				return 1
			fi
			IFS=: read -r _ _ _ _ magic mask _ <"$conf"
			magic=$magic:$mask
		fi
		entry=":$1:M::$magic:$2:F"
	fi
	ids=
	if [ "$4" = subordinate ]; then
		# Debian 12's unshare --map-auto takes the first of the user's
		# lines, whatever lines come before them.
		user=$(id -un)
		uids=$(awk -F: -v user="$user" '$1 == user { print $2 "," 0 "," $3; exit }' /etc/subuid)
		gids=$(awk -F: -v user="$user" '$1 == user { print $2 "," 0 "," $3; exit }' /etc/subgid)
		if [ -z "$uids" ] || [ -z "$gids" ]; then
			echo "${0##*/}: $user has no subordinate ids in /etc/subuid and /etc/subgid; .ci/run install gives them" >&2
			return 1
		fi
		ids="--map-users=$uids --map-groups=$gids"
	fi
	shift 4
	# shellcheck disable=SC2016,SC2086 # the inner shell's; options a word each
	exec unshare --user $ids --map-root-user --mount --pid --fork --mount-proc --kill-child \
		sh -c 'if [ -n "$0" ]; then
			mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
				printf %s "$0" >/proc/sys/fs/binfmt_misc/register || exit 1
		fi
		status=0
		"$@" || status=$?
		exit "$status"' "$entry" "$@"
}
