# shellcheck shell=sh
# The keeper of a director's configuration: the service runs it with `sh -c` on the director host
# and talks to it on standard input and output, as director_change.h describes. The lines up to
# the first empty one stay here; the build sends the rest. It keeps to POSIX sh, which dash, bash
# and busybox, what a director host runs as sh, all are.
#
# Arguments: patience, lease, directory, token, reload command, reload time-out, attempts, pause,
# grace, files. Only this keeper changes a live file or has the director reload, and only while it
# holds the lock: the processes that do so keep descriptor 9, the reload command with all that it
# starts among them, and those that do not, such as the reader of the input, close it. It touches
# only job and client files of its folder, named relative to it. It makes its own files and links
# anew, under names that hold this change's token, which nothing can have taken before the change
# began; a link fails rather than go where something is. So nothing already in the folder, of
# whatever kind, redirects a write or stands in the way of a change. It follows no link when it
# renames, removes or compares. A hard link keeps a file's old state without needing any space.
# The director ignores names that end in ".tmp". The record names its token and each guarded
# file as "saved" (its old state is FILE.old.TOKEN.tmp) or "new"; it outlives a keeper that
# dies, and the next keeper undoes what it names before anything else. A record of an older
# keeper, with absolute paths or "old" files (their old state is FILE.old.tmp), is read alike.

trap '' PIPE
exec 9<"$3"
flock -w "$1" 9 || { echo "another change has not finished"; exit 1; }
lease=$2 folder=$3 token=$4 reload=$5 reload_timeout=$6 attempts=$7 pause=$8 grace=$9
shift 9
record=.unfinished-change.tmp
cd "$folder" || exit

refuse() {
    echo "$*"
    exit 1
}

# Prints the name, relative to the folder, of a job or client file; fails for any other path.
guarded_name() {
    name=${1#"$folder"/}
    case $name in job/*.conf | client/*.conf) ;; *) return 1 ;; esac
    case ${name#*/} in */* | .*) return 1 ;; esac
    printf '%s\n' "$name"
}

is_guarded() {
    name=$1
    shift
    for each do [ "$each" != "$name" ] || return 0; done
    return 1
}

# Runs the reload command once, in the process group that `timeout` makes, with the lock's
# descriptor: the lock lasts as long as any process of the group. When the time is up, the group
# gets TERM, and KILL once the command has ended or the grace has passed, so that nothing of it
# outlives the try, even should this shell be killed. What is left of the group after a command
# that ended in time is killed too.
run_reload() {
    # shellcheck disable=SC2016
    timeout -k "$grace" "$reload_timeout" sh -c 'trap "late=1" TERM
        sh -c "$1" &
        while wait "$!"; ended=$?; kill -0 "$!" 2>/dev/null; do :; done
        [ -z "$late" ] || kill -KILL 0
        exit "$ended"' - "$reload" </dev/null &
    group=$!
    wait "$group"
    ended=$?
    kill -KILL "-$group" 2>/dev/null
    return "$ended"
}

# Has the director read its files anew. A refusal, which is also how a director busy with another
# reload answers, is tried again: $1 times in all and, when $2 is "long", until as long as all the
# attempts of a reload may take has passed. Otherwise sets `why` and fails.
reload_files() {
    tries=0 until=$(date +%s)
    [ "$2" != long ] ||
        until=$((until + attempts * (reload_timeout + grace) + (attempts - 1) * pause))
    while :; do
        tries=$((tries + 1))
        answer=$(run_reload 2>&1)
        ended=$?
        case $ended in
            0) case $answer in *"failed to reload"*) why=refused ;; *) return 0 ;; esac ;;
            124 | 137 | 143) why=timeout && return 1 ;;
            *) why="status $ended" && return 1 ;;
        esac
        if [ "$tries" -ge "$1" ] && [ "$(date +%s)" -ge "$until" ]; then return 1; fi
        sleep "$pause"
    done
}

# Prints the number of the entry at a name, not following a link.
# shellcheck disable=SC2012 # only the number, which comes first, is read
entry() {
    ls -di -- "$1" 2>/dev/null | { read -r number _ && printf '%s\n' "$number"; }
}

# Puts back the old state $2 of the guarded file $1, which is in the same folder, unless an earlier
# try did, or $1 is still that state; sets `changed` if it did. Otherwise fails. A link is compared
# as itself, so that one left as it was counts as unchanged also where its target is gone.
put_back() {
    if ! [ -e "$2" ] && ! [ -L "$2" ]; then return 0; fi
    if [ -n "$(entry "$1")" ] && [ "$(entry "$1")" = "$(entry "$2")" ]; then
        rm -f -- "$2" && return 0
    elif [ -f "$2" ] || [ -L "$2" ]; then
        mv -fT -- "$2" "$1" && changed=1 && return 0
    fi
    echo "cannot put back $folder/$1 from $folder/$2"
    return 1
}

# Puts back what the record names. Then the director reads its files anew: with $1 "always" in any
# case, with "changed" if anything was put back, and with "never" not at all; $2 as for
# reload_files. Each step may be taken twice, so that after a keeper that died halfway the next can
# finish; the record goes only once all are done.
undo() {
    changed='' of=''
    while read -r state file; do
        if [ "$state" = token ]; then
            case $file in "" | *[!0-9a-f]*) of='' ;; *) of=$file ;; esac
            continue
        fi
        file=$(guarded_name "$file") || continue
        case $state in
            new) if [ -e "$file" ] || [ -L "$file" ]; then rm -f "$file"; changed=1; fi ;;
            saved)
                if [ -z "$of" ]; then
                    echo "cannot put back $folder/$file: the record has no token"
                    return 1
                fi
                put_back "$file" "$file.old.$of.tmp" || return 1
                ;;
            old) put_back "$file" "$file.old.tmp" || return 1 ;;
        esac
    done <"$record"
    if [ "$1" = always ] || { [ "$1" = changed ] && [ -n "$changed" ]; }; then
        reload_files "$attempts" "$2" || {
            echo "the director did not reload the files put back"
            return 1
        }
    fi
    rm -f "$record"
}

# Carries out the service's lines. "put FILE" renames the upload FILE.TOKEN.tmp onto FILE, and
# "remove FILE" removes FILE, each for a guarded FILE only; "reload" has the director read its
# files and answers once for all the lines before it. "keep" after a reload that the director
# took keeps the change; anything else, the end of input or a failure undoes it.
serve() {
    failure='' reread='' reloaded=''
    while read -r word file; do
        case $word in
            put | remove)
                [ -z "$failure" ] || continue
                if ! name=$(guarded_name "$file") || ! is_guarded "$name" "$@"; then
                    failure="$file is not guarded" && continue
                fi
                if [ "$word" = remove ]; then
                    error=$(rm -f -- "$name" 2>&1) || failure="Unable to remove file $folder/$name"
                elif ! [ -f "$name.$token.tmp" ] || [ -L "$name.$token.tmp" ]; then
                    failure="Unable to put $folder/$name in place: its upload is missing"
                else
                    error=$(mv -fT -- "$name.$token.tmp" "$name" 2>&1) ||
                        failure="Unable to put $folder/$name in place"
                fi
                [ -z "$failure" ] || [ -z "$error" ] || failure="$failure: ${error##*: }"
                ;;
            reload)
                reloaded=
                if [ -n "$failure" ]; then
                    echo "not changed: $failure"
                else
                    reread=1
                    if reload_files "$attempts"; then
                        reloaded=1 && echo reloaded
                    else
                        echo "not reloaded: $why"
                    fi
                fi
                ;;
            keep)
                [ -n "$reloaded" ] || break
                rm -f "$record"
                for file do rm -f "$file.old.$token.tmp"; done
                echo "kept"
                return 0
                ;;
            *) break ;;
        esac
    done
    for file do rm -f "$file.$token.tmp"; done
    if [ -n "$reread" ]; then reread=changed; else reread=never; fi
    if [ ! -f "$record" ] || undo "$reread" long; then echo "undone"; fi
    return 1
}

newline='
'
case $token in "" | *[!0-9a-f]*) refuse "the token $token is not a hexadecimal number" ;; esac
for each do guarded_name "$each" >/dev/null || refuse "$each is not a job or client file"; done
for each in job client; do
    if ! [ -d "$each" ] || [ -L "$each" ]; then refuse "$folder/$each is not a folder"; fi
done
if [ -L "$record" ] || { [ -e "$record" ] && ! [ -f "$record" ]; }; then
    refuse "$folder/$record is not a regular file: remove it once no change is under way"
fi
if [ -f "$record" ]; then
    # Anyone who may create entries in the folder may have written the record: only a token
    # that it holds once, and of the form that a keeper gives it, is written back.
    recorded=$(sed -n 's/^token //p' "$record")
    case $recorded in
        "") recorded="an older change" ;;
        *[!0-9a-f]*) recorded="a change without a valid token" ;;
    esac
    undo always || exit
    echo "undid $recorded"
fi
# What a keeper that died left behind: uploads, old states and records that it did not finish.
for each in job/*.tmp client/*.tmp .unfinished-change.new.*; do
    if [ -f "$each" ] || [ -L "$each" ]; then rm -f "$each"; fi
done
if [ $# -gt 0 ]; then
    lines="token $token"
    for file do
        if [ -f "$file" ] || [ -L "$file" ]; then
            # With -T, whatever is at the name is an error, and never a folder to link into.
            saved=$file.old.$token.tmp
            error=$(ln -T -- "$file" "$saved" 2>&1) ||
                refuse "Unable to keep $folder/$file as $folder/$saved: ${error##*: }"
            lines="$lines${newline}saved $file"
        elif ! [ -e "$file" ]; then
            lines="$lines${newline}new $file"
        fi
    done
    # An exclusive create, under a name that no other change shares. A shell's noclobber would
    # still open a FIFO or a device that someone put at the name, and wait there with the lock.
    next=.unfinished-change.new.$token
    if ! error=$(printf '%s\n' "$lines" | dd of="$next" conv=excl status=none 2>&1); then
        for file do rm -f "$file.old.$token.tmp"; done
        refuse "Unable to record the change in $folder/$next: ${error##*: }"
    fi
    mv -fT "$next" "$record" || exit
fi
echo "lock taken"

# The reader alone cannot change anything: when it ends, by the lease or killed, the input ends.
# The shell's own word on a killed reader is not an answer, and goes nowhere.
exec 8>&2
# shellcheck disable=SC2016
{
    timeout "$lease" sh -c 'while read -r line; do printf "%s\n" "$line" || exit; done' \
        2>&8 8>&- 9<&- | serve "$@" 2>&8 8>&-
} 2>/dev/null
status=$?
# A server that was killed leaves its record to this shell, which holds the lock too.
if [ "$status" -gt 1 ] && [ -f "$record" ] && undo always long; then echo "undone"; fi
exit "$status"
