/* GT.M call-out library "oskstat": a file's modification time (and size)
 * for an M job, without starting a process.
 *
 * The call-out table (written by oskserver) names one entry:
 *
 *   stat: void oskstat_stat(I:gtm_char_t*,I:gtm_int_t,O:gtm_char_t*[128])
 *
 *   d &oskstat.stat(path,withsize,.text)
 *
 * text is what `stat -L -c '%y'` prints for path (withsize 1: '%y %s'),
 * without the line end: the time in the job's local time zone with nine
 * fraction digits and a numeric zone, "2026-12-15 13:09:50.123456789 +0000",
 * through a symbolic link to its target. A file stat cannot read (missing,
 * a dangling link, no permission on the way) gives "". The path is the
 * argument's bytes, taken as they are: no shell and no M text sees it. */

#include "gtmxc_types.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

enum { kTextSize = 128 }; /* the table's preallocation for text */

/* The time as coreutils' stat prints %y: "%Y-%m-%d %H:%M:%S.%N %z" in local
 * time, or the seconds since the epoch with the fraction when the time has no
 * broken-down local form. */
static int format_time(char *out, size_t size, struct timespec t)
{
    struct tm tm;
    tzset();
    if (localtime_r(&t.tv_sec, &tm)) {
        char date[64], zone[16];
        if (strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm) == 0 || strftime(zone, sizeof zone, "%z", &tm) == 0)
            return -1;
        return snprintf(out, size, "%s.%09ld %s", date, (long)t.tv_nsec, zone);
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
