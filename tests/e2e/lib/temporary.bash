# The temporaries a process is writing in a folder, one "PATH SIZE" line each: a
# named one (.NAME.XXXXXX, where the file system gives no unnamed file) or an
# unnamed one (O_TMPFILE), which only the process's descriptors show: under
# /proc/PID/fd a link to "FOLDER/#INODE (deleted)".
#   temporaries_of PID FOLDER NAME
temporaries_of() {
  local pid=$1 folder name=$3 f link
  folder=$(cd "$2" && pwd -P) || return
  for f in "$folder"/."$name".*; do
    [[ -f $f ]] && echo "$f $(stat -c %s "$f" 2>/dev/null || echo 0)"
  done
  for f in /proc/"$pid"/fd/*; do
    link=$(readlink "$f" 2>/dev/null) || continue
    [[ $link == "$folder/#"*" (deleted)" ]] && echo "$f $(stat -L -c %s "$f" 2>/dev/null || echo 0)"
  done
  return 0
}

# The largest size temporaries_of gives, 0 when there is none.
temporary_size() { temporaries_of "$@" | awk '$2 > m { m = $2 } END { print m + 0 }'; }
