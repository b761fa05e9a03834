/* stall.c: libtdstall.so, a disk stall injector for the tests and benchmarks.
 *
 * Preloaded (LD_PRELOAD) into a program, it wraps the calls that move file
 * data: read, pread, pread64, readv, preadv, preadv64, fread; write, pwrite,
 * pwrite64, writev, pwritev, pwritev64, fwrite; fsync, fdatasync. When such a
 * call is made on a regular file inside the chosen directory while a stall is
 * due, the call is held back for the stall's length before it goes on to the
 * C library. Like a disk that stops answering, a stall holds every such call
 * that comes while it lasts, from any thread; only the call that began it is
 * logged.
 *
 * Environment:
 *   TDSTALL_DIR      the directory whose files stall (and its subdirectories);
 *                    unset: nothing stalls
 *   TDSTALL_MS       length of a stall in milliseconds (100)
 *   TDSTALL_EVERY_S  seconds between stalls, fractions allowed (1); 0: one stall only
 *   TDSTALL_FIRST_S  seconds from the library's start to the first stall
 *                    (TDSTALL_EVERY_S)
 *   TDSTALL_COUNT    stalls at most; 0 or unset: no limit
 *   TDSTALL_CALLS    which calls stall, a list of read, write, sync (all three)
 *   TDSTALL_LOG      a file that gets one line per stall, appended:
 *                    "stall n=N op=CALL fd=FD ms=MS t=SECONDS path=PATH"
 *                    with t the seconds since the library started
 *
 * A stall is due at FIRST_S, then every EVERY_S seconds after it; the first
 * matching call at or after a due time begins the stall. Due times that pass
 * with no matching call are skipped, not saved up.
 *
 * In a program built with AddressSanitizer, add verify_asan_link_order=0 to
 * ASAN_OPTIONS: the preloaded library comes before the sanitizer runtime.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { kRead = 1, kWrite = 2, kSync = 4 };

static struct {
    int enabled;
    char dir[PATH_MAX];
    size_t dir_len;
    int64_t stall_ns;
    int64_t every_ns;         /* 0: a single stall */
    int64_t first_at;         /* monotonic ns of the first due time */
    long max_count;           /* 0: no limit */
    unsigned calls;
    char log[PATH_MAX];
    int64_t start;
} cfg;

static pthread_once_t once = PTHREAD_ONCE_INIT;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int64_t next_due = INT64_MAX;   /* read without the lock, written under it */
static int64_t window_end;             /* the same */
static long count;                     /* under the lock */

static int64_t mono_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static double env_number(const char *name, double fallback) {
    const char *s = getenv(name);
    if (!s || !*s) return fallback;
    char *end;
    const double v = strtod(s, &end);
    return end != s && v >= 0 ? v : fallback;
}

static unsigned env_calls(void) {
    const char *s = getenv("TDSTALL_CALLS");
    if (!s || !*s) return kRead | kWrite | kSync;
    unsigned calls = 0;
    if (strstr(s, "read")) calls |= kRead;
    if (strstr(s, "write")) calls |= kWrite;
    if (strstr(s, "sync")) calls |= kSync;
    return calls;
}

static void init(void) {
    cfg.start = mono_ns();
    const char *dir = getenv("TDSTALL_DIR");
    if (!dir || !*dir || !realpath(dir, cfg.dir)) return;
    cfg.dir_len = strlen(cfg.dir);
    while (cfg.dir_len > 1 && cfg.dir[cfg.dir_len - 1] == '/') cfg.dir[--cfg.dir_len] = '\0';
    const double every = env_number("TDSTALL_EVERY_S", 1.0);
    cfg.stall_ns = (int64_t)(env_number("TDSTALL_MS", 100.0) * 1e6);
    cfg.every_ns = (int64_t)(every * 1e9);
    cfg.first_at = cfg.start + (int64_t)(env_number("TDSTALL_FIRST_S", every) * 1e9);
    cfg.max_count = (long)env_number("TDSTALL_COUNT", 0);
    cfg.calls = env_calls();
    const char *log = getenv("TDSTALL_LOG");
    if (log && strlen(log) < sizeof cfg.log) strcpy(cfg.log, log);
    __atomic_store_n(&next_due, cfg.first_at, __ATOMIC_RELEASE);
    cfg.enabled = 1;
}

__attribute__((constructor)) static void start(void) { pthread_once(&once, init); }

/* The next function of that name after this library: the C library's (or a
 * sanitizer's interceptor). */
#define REAL(name)                                                                   \
    static __typeof__(name) *real_fn;                                                \
    __typeof__(name) *fn = __atomic_load_n(&real_fn, __ATOMIC_ACQUIRE);              \
    if (!fn) {                                                                       \
        fn = (__typeof__(name) *)dlsym(RTLD_NEXT, #name);                            \
        __atomic_store_n(&real_fn, fn, __ATOMIC_RELEASE);                            \
    }

/* The path of a regular file inside the directory, or 0. */
static int file_in_dir(int fd, char *path, size_t size) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return (size_t)n > cfg.dir_len && strncmp(path, cfg.dir, cfg.dir_len) == 0 &&
           (cfg.dir_len == 1 || path[cfg.dir_len] == '/');
}

static void log_stall(long n, const char *op, int fd, int64_t at, const char *path) {
    static __typeof__(write) *real_write;
    if (!cfg.log[0]) return;
    if (!real_write) real_write = (__typeof__(write) *)dlsym(RTLD_NEXT, "write");
    char line[PATH_MAX + 160];
    const int len = snprintf(line, sizeof line, "stall n=%ld op=%s fd=%d ms=%.3f t=%.3f path=%s\n", n, op, fd,
                             (double)cfg.stall_ns / 1e6, (double)(at - cfg.start) / 1e9, path);
    const int lfd = open(cfg.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (lfd < 0) return;
    if (len > 0) (void)!real_write(lfd, line, (size_t)(len < (int)sizeof line ? len : (int)sizeof line - 1));
    close(lfd);
}

static void sleep_until(int64_t until) {
    struct timespec t = {(time_t)(until / 1000000000LL), (long)(until % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR) {
    }
}

/* Holds the calling thread when a stall is due or under way for `fd`. */
static void maybe_stall(int fd, const char *op, unsigned kind) {
    pthread_once(&once, init);
    if (!cfg.enabled || !(cfg.calls & kind)) return;
    int64_t now = mono_ns();
    if (now < __atomic_load_n(&next_due, __ATOMIC_ACQUIRE) && now >= __atomic_load_n(&window_end, __ATOMIC_ACQUIRE))
        return;
    char path[PATH_MAX];
    if (!file_in_dir(fd, path, sizeof path)) return;

    const int saved = errno;
    int64_t until = 0;
    long n = 0;
    pthread_mutex_lock(&lock);
    now = mono_ns();
    if (now < window_end) {
        until = window_end;
    } else if (now >= next_due) {
        until = now + cfg.stall_ns;
        n = ++count;
        int64_t due = INT64_MAX;
        if (cfg.every_ns > 0 && (cfg.max_count == 0 || count < cfg.max_count))
            due = cfg.first_at + ((now - cfg.first_at) / cfg.every_ns + 1) * cfg.every_ns;
        __atomic_store_n(&window_end, until, __ATOMIC_RELEASE);
        __atomic_store_n(&next_due, due, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&lock);
    if (n) log_stall(n, op, fd, now, path);
    if (until) sleep_until(until);
    errno = saved;
}

ssize_t read(int fd, void *buf, size_t n) {
    REAL(read);
    maybe_stall(fd, "read", kRead);
    return fn(fd, buf, n);
}

ssize_t pread(int fd, void *buf, size_t n, off_t at) {
    REAL(pread);
    maybe_stall(fd, "pread", kRead);
    return fn(fd, buf, n, at);
}

ssize_t pread64(int fd, void *buf, size_t n, off64_t at) {
    REAL(pread64);
    maybe_stall(fd, "pread", kRead);
    return fn(fd, buf, n, at);
}

ssize_t readv(int fd, const struct iovec *iov, int cnt) {
    REAL(readv);
    maybe_stall(fd, "readv", kRead);
    return fn(fd, iov, cnt);
}

ssize_t preadv(int fd, const struct iovec *iov, int cnt, off_t at) {
    REAL(preadv);
    maybe_stall(fd, "preadv", kRead);
    return fn(fd, iov, cnt, at);
}

ssize_t preadv64(int fd, const struct iovec *iov, int cnt, off64_t at) {
    REAL(preadv64);
    maybe_stall(fd, "preadv", kRead);
    return fn(fd, iov, cnt, at);
}

size_t fread(void *buf, size_t size, size_t n, FILE *f) {
    REAL(fread);
    maybe_stall(fileno(f), "fread", kRead);
    return fn(buf, size, n, f);
}

ssize_t write(int fd, const void *buf, size_t n) {
    REAL(write);
    maybe_stall(fd, "write", kWrite);
    return fn(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at) {
    REAL(pwrite);
    maybe_stall(fd, "pwrite", kWrite);
    return fn(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t at) {
    REAL(pwrite64);
    maybe_stall(fd, "pwrite", kWrite);
    return fn(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec *iov, int cnt) {
    REAL(writev);
    maybe_stall(fd, "writev", kWrite);
    return fn(fd, iov, cnt);
}

ssize_t pwritev(int fd, const struct iovec *iov, int cnt, off_t at) {
    REAL(pwritev);
    maybe_stall(fd, "pwritev", kWrite);
    return fn(fd, iov, cnt, at);
}

ssize_t pwritev64(int fd, const struct iovec *iov, int cnt, off64_t at) {
    REAL(pwritev64);
    maybe_stall(fd, "pwritev", kWrite);
    return fn(fd, iov, cnt, at);
}

size_t fwrite(const void *buf, size_t size, size_t n, FILE *f) {
    REAL(fwrite);
    maybe_stall(fileno(f), "fwrite", kWrite);
    return fn(buf, size, n, f);
}

int fsync(int fd) {
    REAL(fsync);
    maybe_stall(fd, "fsync", kSync);
    return fn(fd);
}

int fdatasync(int fd) {
    REAL(fdatasync);
    maybe_stall(fd, "fdatasync", kSync);
    return fn(fd);
}

/* The checked forms that programs built with _FORTIFY_SOURCE call instead. */
ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen);
ssize_t __pread_chk(int fd, void *buf, size_t n, off_t at, size_t buflen);
ssize_t __pread64_chk(int fd, void *buf, size_t n, off64_t at, size_t buflen);
size_t __fread_chk(void *buf, size_t buflen, size_t size, size_t n, FILE *f);

ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen) {
    REAL(__read_chk);
    maybe_stall(fd, "read", kRead);
    return fn(fd, buf, n, buflen);
}

ssize_t __pread_chk(int fd, void *buf, size_t n, off_t at, size_t buflen) {
    REAL(__pread_chk);
    maybe_stall(fd, "pread", kRead);
    return fn(fd, buf, n, at, buflen);
}

ssize_t __pread64_chk(int fd, void *buf, size_t n, off64_t at, size_t buflen) {
    REAL(__pread64_chk);
    maybe_stall(fd, "pread", kRead);
    return fn(fd, buf, n, at, buflen);
}

size_t __fread_chk(void *buf, size_t buflen, size_t size, size_t n, FILE *f) {
    REAL(__fread_chk);
    maybe_stall(fileno(f), "fread", kRead);
    return fn(buf, buflen, size, n, f);
}
