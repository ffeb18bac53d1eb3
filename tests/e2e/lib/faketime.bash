# libfaketime for the end-to-end tests: FAKETIME_LIB, the library to preload (empty
# when it is not installed), and remove_faketime_debris.
#
# The library keeps a shared-memory segment and a semaphore named by the PID of each
# process it is loaded in (/dev/shm/faketime_shm_PID, /dev/shm/sem.faketime_sem_PID)
# and removes them only when that process exits normally. A program a test kills
# leaves them behind; they pile up run after run, and once a PID comes round again the
# faketime command refuses to start ("faketime: sem_open: File exists").
# remove_faketime_debris removes this user's entries of processes that are gone.

FAKETIME_LIB=""
for lib in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [[ -e $lib ]] && FAKETIME_LIB=$lib && break
done

remove_faketime_debris() {
  local f pid
  for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    [[ -O $f ]] || continue  # also skips the pattern itself when nothing matches
    pid=${f##*_}
    [[ $pid =~ ^[0-9]+$ && ! -d /proc/$pid ]] && rm -f -- "$f"
  done
  return 0
}
