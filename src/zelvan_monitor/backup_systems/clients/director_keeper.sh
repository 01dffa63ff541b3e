# shellcheck shell=sh disable=SC3013
# The keeper of a director's configuration: the service runs it with `sh -c` on the director host
# and talks to it on standard input and output, as director_change.h describes. The lines up to
# the first empty one stay here; the build sends the rest. `-ef` is not POSIX, but dash, bash and
# busybox, what a director host runs as sh, all have it.
#
# Arguments: patience, lease, directory, files. A hard link keeps a file's old state without
# needing any space. The director ignores names that end in ".tmp". Told to restore, it keeps the
# lock after putting the files back, until its input ends.

trap '' PIPE
exec 9<"$3"
flock -w "$1" 9 || { echo "another change has not finished"; exit 1; }
lease=$2
shift 3
for file do
    rm -f "$file.old.tmp"
    [ ! -f "$file" ] || ln "$file" "$file.old.tmp" || exit
done
echo "lock taken"
verdict=$(timeout "$lease" head -n 1)
for file do
    if [ "$verdict" != keep ] && [ -f "$file" ] && ! [ "$file" -ef "$file.old.tmp" ]; then
        if [ -f "$file.old.tmp" ]; then mv -fT "$file.old.tmp" "$file"; else rm -f "$file"; fi
    fi
    rm -f "$file.old.tmp" "$file.tmp"
done
[ "$verdict" = keep ] && exit
if [ "$verdict" = restore ]; then
    echo "restored"
    timeout "$lease" cat >/dev/null
fi
exit 1
