/* GT.M call-out library "oskstat": a file's modification time (and size)
 * for an M job, without starting a process; and the watch that ends a
 * session job whose client has gone.
 *
 * The call-out table (written by oskserver) names two entries:
 *
 *   stat: void oskstat_stat(I:gtm_char_t*,I:gtm_int_t,O:gtm_char_t*[128])
 *   watch: void oskstat_watch(I:gtm_int_t)
 *   put: void oskstat_put(I:gtm_char_t*,I:gtm_char_t*,O:gtm_char_t*[256])
 *
 *   d &oskstat.stat(path,withsize,.text)
 *
 * text is what `stat -L -c '%y'` prints for path (withsize 1: '%y %s'),
 * without the line end: the time in the job's local time zone with nine
 * fraction digits and a numeric zone, "2026-12-15 13:09:50.123456789 +0000",
 * through a symbolic link to its target. A file stat cannot read (missing,
 * a dangling link, no permission on the way) gives "". The path is the
 * argument's bytes, taken as they are: no shell and no M text sees it.
 *
 *   d &oskstat.put(temp,path,.text)
 *
 * puts temp, a file just written beside path (path.<16 hex digits>.tmp), in
 * place of the routine file path, as the safe write's shell steps do: temp
 * gets the permission bits, owner and group of the file it replaces (a new
 * file: 0666 less the umask), then is renamed over path, so path is the old
 * file or the new one, never a part. Before, temporary files of earlier
 * saves of path that were never renamed are removed: regular files (not
 * links) named exactly so, older than a minute. text is "0 " and the new
 * file's time as stat prints it (as above), or "1 " and why it failed (temp
 * is then removed and path untouched), or "" when the call leaves the save
 * to the shell steps, having done nothing: path is a symbolic link or no
 * regular file, temp is not named for path, or path cannot be examined.
 *
 *   d &oskstat.watch(grace)
 *
 * starts a thread in the job that waits, without reading anything, until
 * the job's connection (standard input and output: a TCP or Unix socket, a
 * socket pair or a pair of pipes) is gone: the peer closed or shut down its
 * side, or reset it. Then it gives the job grace seconds to notice by
 * itself (its next read sees the end and halts), and sends the process
 * SIGTERM, which GT.M takes as MUPIP STOP: the job ends cleanly whatever its
 * program does (a HANG, a busy loop, a READ of a file), and frees its place
 * under the server's client cap. The thread blocks every signal, so GT.M's
 * handlers always run on the job's own thread, and it touches nothing of
 * GT.M. A second call in the same process does nothing. */

#define _GNU_SOURCE /* POLLRDHUP */
#include "gtmxc_types.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kTextSize = 128 }; /* the table's preallocation for text */

/* The time as coreutils' stat prints %y: "%Y-%m-%d %H:%M:%S.%N %z" in local
 * time, or the seconds since the epoch with the fraction when the time has no
 * broken-down local form. stat pads the year to four characters, a minus
 * sign included ("0999", "-005"), where strftime's %Y does not pad. */
static int format_time(char *out, size_t size, struct timespec t)
{
    struct tm tm;
    tzset();
    if (localtime_r(&t.tv_sec, &tm)) {
        char date[64], zone[16];
        if (strftime(date, sizeof date, "%m-%d %H:%M:%S", &tm) == 0 || strftime(zone, sizeof zone, "%z", &tm) == 0)
            return -1;
        return snprintf(out, size, "%04lld-%s.%09ld %s", (long long)tm.tm_year + 1900, date, (long)t.tv_nsec, zone);
    }
    return snprintf(out, size, "%jd.%09ld", (intmax_t)t.tv_sec, (long)t.tv_nsec);
}

void oskstat_stat(int argc, gtm_char_t *path, gtm_int_t with_size, gtm_char_t *text)
{
    struct stat st;
    int n;
    if (argc < 3 || !text)
        return;
    text[0] = '\0';
    if (!path || stat(path, &st) != 0)
        return;
    n = format_time(text, kTextSize, st.st_mtim);
    if (n < 0 || n >= kTextSize) {
        text[0] = '\0';
        return;
    }
    if (with_size && snprintf(text + n, (size_t)(kTextSize - n), " %jd", (intmax_t)st.st_size) >= kTextSize - n)
        text[0] = '\0';
}

enum { kPutTextSize = 256 }; /* the table's preallocation for put's text */

/* True when name is base followed by "." 16 hex digits ".tmp". */
static int is_temporary_of(const char *name, const char *base, size_t base_len)
{
    int i;
    if (strncmp(name, base, base_len) != 0 || name[base_len] != '.')
        return 0;
    name += base_len + 1;
    for (i = 0; i < 16; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return 0;
    return strcmp(name + 16, ".tmp") == 0;
}

/* Removes the stale temporaries of earlier saves of base in dir, leaving
 * keep (the running save's) alone. */
static void remove_stale_temporaries(const char *dir, const char *base, const char *keep)
{
    const size_t base_len = strlen(base);
    struct timespec now;
    struct dirent *entry;
    DIR *d = opendir(dir);
    if (!d)
        return;
    clock_gettime(CLOCK_REALTIME, &now);
    while ((entry = readdir(d)) != NULL) {
        struct stat st;
        if (!is_temporary_of(entry->d_name, base, base_len) || strcmp(entry->d_name, keep) == 0)
            continue;
        if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && now.tv_sec - st.st_mtim.tv_sec > 60)
            unlinkat(dirfd(d), entry->d_name, 0);
    }
    closedir(d);
}

static void put_failed(gtm_char_t *text, const char *temp, const char *step, int err)
{
    unlink(temp);
    snprintf(text, kPutTextSize, "1 %s: %s", step, strerror(err));
}

void oskstat_put(int argc, gtm_char_t *temp, gtm_char_t *path, gtm_char_t *text)
{
    struct stat old, st;
    const char *slash;
    char dir[4096];
    size_t path_len;
    int exists, fd, n;
    if (argc < 3 || !text)
        return;
    text[0] = '\0';
    if (!temp || !path)
        return;
    path_len = strlen(path);
    slash = strrchr(path, '/');
    if (!slash || (size_t)(slash - path) >= sizeof dir || strncmp(temp, path, path_len) != 0
        || !is_temporary_of(temp + (slash + 1 - path), slash + 1, path_len - (size_t)(slash + 1 - path)))
        return;
    exists = lstat(path, &old) == 0;
    if (exists ? !S_ISREG(old.st_mode) : errno != ENOENT)
        return;
    memcpy(dir, path, (size_t)(slash - path));
    dir[slash - path] = '\0';
    remove_stale_temporaries(slash == path ? "/" : dir, slash + 1, temp + (slash + 1 - path));

    /* The temporary file itself, never through a link planted in its place. */
    errno = 0;
    fd = open(temp, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        put_failed(text, temp, "open", errno);
        return;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        put_failed(text, temp, "stat", errno ? errno : EINVAL);
        close(fd);
        return;
    }
    if (exists) {
        /* The owner may stay the caller's (only root may give a file away):
         * as chown does there, that is no failure; the bits must be set. */
        if ((old.st_uid != st.st_uid || old.st_gid != st.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0
            && old.st_gid != st.st_gid)
            fchown(fd, (uid_t)-1, old.st_gid);
        if ((old.st_mode & 07777) != (st.st_mode & 07777) || old.st_uid != st.st_uid || old.st_gid != st.st_gid) {
            if (fchmod(fd, old.st_mode & 07777) != 0) {
                put_failed(text, temp, "chmod", errno);
                close(fd);
                return;
            }
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, 0666 & ~mask) != 0) {
            put_failed(text, temp, "chmod", errno);
            close(fd);
            return;
        }
    }
    if (fstat(fd, &st) != 0) {
        put_failed(text, temp, "stat", errno);
        close(fd);
        return;
    }
    close(fd);
    if (rename(temp, path) != 0) {
        put_failed(text, temp, "rename", errno);
        return;
    }
    text[0] = '0';
    text[1] = ' ';
    n = format_time(text + 2, kPutTextSize - 2, st.st_mtim);
    if (n < 0 || n >= kPutTextSize - 2)
        text[2] = '\0';
}

static int watch_grace = 1;

/* True once the connection on standard input and output has gone. */
static int connection_gone(const struct pollfd *fds)
{
    return (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) || (fds[1].revents & (POLLHUP | POLLERR));
}

static void *watch_connection(void *unused)
{
    /* Asked for: the peer's end (RDHUP); always reported: HUP, ERR, NVAL.
     * Data arriving wakes nothing: POLLIN is not asked for. */
    struct pollfd fds[2] = {{0, POLLRDHUP, 0}, {1, 0, 0}};
    struct timespec grace;
    (void)unused;
    for (;;) {
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        /* No connection to watch (a closed or unpollable descriptor). */
        if (n < 0 || (fds[0].revents & POLLNVAL) || (fds[1].revents & POLLNVAL))
            return NULL;
        if (connection_gone(fds))
            break;
    }
    grace.tv_sec = watch_grace;
    grace.tv_nsec = 0;
    while (nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    kill(getpid(), SIGTERM);
    return NULL;
}

void oskstat_watch(int argc, gtm_int_t grace)
{
    static int started = 0;
    pthread_t thread;
    pthread_attr_t attr;
    sigset_t all, old;
    if (started)
        return;
    watch_grace = argc >= 1 && grace >= 0 && grace <= 60 ? (int)grace : 1;
    /* The thread starts with every signal blocked (it inherits the mask). */
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &old) != 0)
        return;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        if (pthread_create(&thread, &attr, watch_connection, NULL) == 0)
            started = 1;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &old, NULL);
}
