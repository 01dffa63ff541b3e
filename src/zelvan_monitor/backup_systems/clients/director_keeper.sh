# shellcheck shell=sh disable=SC3013
# The keeper of a director's configuration: the service runs it with `sh -c` on the director host
# and talks to it on standard input and output, as director_change.h describes. The lines up to
# the first empty one stay here; the build sends the rest. `-ef` is not POSIX, but dash, bash and
# busybox, what a director host runs as sh, all have it.
#
# Arguments: patience, lease, directory, reload command, files. A hard link keeps a file's old
# state without needing any space. The director ignores names that end in ".tmp". The record names
# each guarded file as "old" (its old state is FILE.old.tmp) or "new"; it outlives a keeper that
# dies, and the next keeper undoes what it names before anything else. Only this shell holds the
# lock: its children close descriptor 9, so that the lock ends when it does.

trap '' PIPE
exec 9<"$3"
flock -w "$1" 9 || { echo "another change has not finished"; exit 1; }
lease=$2 reload=$4 record=$3/.unfinished-change.tmp next=$3/.unfinished-change.new.tmp
shift 4

# Puts back what the record names. Then the director reads its files anew: with $1 "always" in any
# case, with "changed" if anything was put back, and with "never" not at all. Each step may be taken
# twice, so that after a keeper that died halfway the next can finish; the record goes only once all
# are done.
undo() {
    changed=
    while read -r state file; do
        if [ "$state" = new ]; then
            if [ -e "$file" ] || [ -L "$file" ]; then rm -f "$file"; changed=1; fi
        elif [ "$file" -ef "$file.old.tmp" ]; then
            rm -f "$file.old.tmp"
        elif [ -f "$file.old.tmp" ]; then
            mv -fT "$file.old.tmp" "$file" || { echo "cannot put back $file"; return 1; }
            changed=1
        fi
        rm -f "$file.tmp"
    done <"$record"
    if [ "$1" = always ] || { [ "$1" = changed ] && [ -n "$changed" ]; }; then
        sh -c "$reload" </dev/null >/dev/null 2>&1 9<&- || {
            echo "the director did not reload the files put back"
            return 1
        }
    fi
    rm -f "$record"
}

[ ! -f "$record" ] || undo always || exit
for file do
    rm -f "$file.old.tmp"
    if [ -f "$file" ]; then
        ln "$file" "$file.old.tmp" || exit
        echo "old $file"
    elif ! [ -e "$file" ] && ! [ -L "$file" ]; then
        echo "new $file"
    fi
done >"$next"
if [ $# -gt 0 ]; then mv -f "$next" "$record" || exit; else rm -f "$next"; fi
echo "lock taken"

# "reloading" may come before the verdict: from then on the director may have read the change.
# shellcheck disable=SC2016
heard=$(timeout "$lease" sh -c 'while read -r line; do
    echo "$line"; [ "$line" = reloading ] || break
done' 9<&-)
verdict=$(printf '%s\n' "$heard" | tail -n 1)
if [ "$verdict" = keep ]; then
    rm -f "$record"
    for file do rm -f "$file.old.tmp" "$file.tmp"; done
    echo "kept"
    exit 0
fi
case $heard in reloading*) reread=changed ;; *) reread=never ;; esac
if [ ! -f "$record" ] || undo "$reread"; then echo "undone"; fi
exit 1
