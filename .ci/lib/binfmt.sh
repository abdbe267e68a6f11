# How qemu-user runs foreign programs for .ci/bin/foreign-test and
# tools/qemu-i386, which source this: through binfmt_misc, either one of a
# user namespace's own, which Linux 6.7 and later give (Debian 12's
# backports kernel among them), or else the machine's own entries, which
# qemu-user-static registers, left as they are.
# shellcheck shell=sh

# binfmt_route NAME: "private" where the kernel gives a user namespace a
# binfmt_misc of its own; else "machine" where the machine's binfmt_misc
# has the entry NAME enabled, with flag F so that it serves in chroots
# too; else it fails, saying what would serve.
binfmt_route() {
	kernel=$(uname -r)
	major=${kernel%%.*}
	minor=${kernel#*.}
	minor=${minor%%[!0-9]*}
	if [ "$major" -gt 6 ] || { [ "$major" -eq 6 ] && [ "$minor" -ge 7 ]; }; then
		echo private
		return 0
	fi
	entry=/proc/sys/fs/binfmt_misc/$1
	if [ -f "$entry" ] && grep -qx enabled "$entry" && grep -q '^flags: .*F' "$entry"; then
		echo machine
		return 0
	fi
	echo "${0##*/}: Linux $kernel gives a user namespace no binfmt_misc of its own," \
		"and this machine's binfmt_misc has no entry $1 with flag F; Linux 6.7 or" \
		"later (Debian 12's backports kernel) serves, or that entry, which qemu-user-static registers" >&2
	return 1
}

# binfmt_register NAME MAGIC MASK INTERPRETER: in a user namespace of the
# route "private", its own binfmt_misc with the one entry NAME, flag F:
# the kernel opens INTERPRETER now, so that it is found in chroots too.
binfmt_register() {
	mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
	printf '%s' ":$1:M::$2:$3:$4:F" >/proc/sys/fs/binfmt_misc/register
}

# binfmt_magic NAME: the magic and mask of qemu-user-static's entry NAME,
# as its /usr/lib/binfmt.d/NAME.conf gives them, a colon between.
binfmt_magic() {
	conf=/usr/lib/binfmt.d/$1.conf
	if [ ! -f "$conf" ]; then
		echo "${0##*/}: no $conf, which qemu-user-static gives" >&2
		return 1
	fi
	IFS=: read -r _ _ _ _ magic mask _ <"$conf"
	printf '%s:%s\n' "$magic" "$mask"
}
