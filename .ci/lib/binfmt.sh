# How .ci/bin/foreign-test and tools/qemu-i386 have qemu-user run foreign
# programs: through a binfmt_misc of a user namespace's own, which Linux
# 6.7 and later give (Debian 12's backports kernel among them), or else
# the machine's entry, which qemu-user-static registers, left as it is.
# shellcheck shell=sh

# binfmt_route NAME: "private" or "machine", whichever serves; else it
# fails, saying what would. The machine's entry needs flag F, so that it
# serves in chroots too.
binfmt_route() {
	kernel=$(uname -r)
	major=${kernel%%.*} minor=${kernel#*.}
	minor=${minor%%[!0-9]*}
	if [ "$major" -gt 6 ] || { [ "$major" -eq 6 ] && [ "$minor" -ge 7 ]; }; then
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
# COMMAND as root in user, mount and PID namespaces of its own, with the
# user's subordinate ids too if asked; on the route "private", with the
# one binfmt_misc entry NAME, its magic and mask qemu-user-static's unless
# given, flag F: the kernel opens INTERPRETER now, so that chroots find
# it. The first process, a shell, reaps what COMMAND leaves behind.
binfmt_unshare() {
	route=$(binfmt_route "$1") || return 1
	entry='' ids=''
	if [ "$route" = private ]; then
		magic=$3 conf=/usr/lib/binfmt.d/$1.conf
		if [ -z "$magic" ] && [ ! -f "$conf" ]; then
			echo "${0##*/}: no $conf, which qemu-user-static gives" >&2
			return 1
		elif [ -z "$magic" ]; then
			IFS=: read -r _ _ _ _ magic mask _ <"$conf" && magic=$magic:$mask
		fi
		entry=":$1:M::$magic:$2:F"
	fi
	if [ "$4" = subordinate ]; then
		# The user's own lines: Debian 12's unshare --map-auto takes the first.
		user=$(id -un)
		ids=$(awk -F: -v user="$user" '$1 == user && !seen[FILENAME]++ { printf "--map-%s=%s,0,%s ",
			FILENAME ~ /uid/ ? "users" : "groups", $2, $3 }' /etc/subuid /etc/subgid)
		case $ids in *users*groups*) ;; *)
			echo "${0##*/}: $user has no subordinate ids in /etc/subuid and /etc/subgid; .ci/run install gives them" >&2
			return 1 ;;
		esac
	fi
	shift 4
	# shellcheck disable=SC2016,SC2086 # the inner shell's; an option a word
	exec unshare --user $ids --map-root-user --mount --pid --fork --mount-proc --kill-child sh -c '
		if [ -n "$0" ]; then
			mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
				printf %s "$0" >/proc/sys/fs/binfmt_misc/register || exit 1
		fi
		status=0
		"$@" || status=$?
		exit "$status"' "$entry" "$@"
}
