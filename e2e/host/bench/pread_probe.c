// The byte channel's in-process reference: `pread` of the bench's file inside WebKit's web process,
// the process that receives the channel's answers. The bench compiles this into its scratch folder
// and preloads it into the host's processes (LD_PRELOAD); it does nothing unless
// TAVELO_PREAD_PROBE_FILE names the file and TAVELO_PREAD_PROBE_DIR a folder, and nothing in a
// process other than WebKitWebProcess.
//
// In the web process a thread of its own waits on the FIFO DIR/request-PID for a request, one line
// "CHUNK OFFSET...", and answers on the FIFO DIR/answer-PID with one line of JSON: the MB/s of the
// reads at those offsets, a warm-up pass then a timed pass, into
//   "mapping": a fresh anonymous mapping per read, unmapped after it (memory fresh to the process),
//   "reused":  one buffer kept for every read,
//   "malloc":  `malloc` per read with the process's allocator at its default thresholds, freed after,
//   "engine":  JavaScriptCore's allocator per read (`Gigacage::tryZeroedMalloc` of the primitive
//              cage, where ArrayBuffer bytes live, zeroed as a new ArrayBuffer's are), freed after;
//              null when the process has no such symbols.
// Each read is followed by a read of one byte per 4 KiB, as the page touches every answer. The
// thread waits in `open` while the bench does not ask, so it costs the web process nothing then.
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { MAX_OFFSETS = 256, REQUEST_BYTES = 8192 };

typedef enum { INTO_MAPPING, INTO_REUSED, INTO_MALLOC, INTO_ENGINE } Target;

// JavaScriptCore's cage allocator (C++ symbols of libjavascriptcoregtk; kind 0 is the primitive
// cage, which holds ArrayBuffer bytes).
typedef void* (*CageMalloc)(int kind, size_t size);
typedef void (*CageFree)(int kind, void* pointer);
static CageMalloc cage_malloc;
static CageFree cage_free;

static const char* file_path;
static char request_path[PATH_MAX];
static char answer_path[PATH_MAX];

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int read_fully(int fd, unsigned char* buffer, size_t chunk, off_t offset) {
  size_t filled = 0;
  while (filled < chunk) {
    const ssize_t count = pread(fd, buffer + filled, chunk - filled, offset + (off_t)filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return -1;
    filled += (size_t)count;
  }
  return 0;
}

// One pass over `offsets`; MB/s, or a negative figure when a read or an allocation failed.
static double pass(int fd, size_t chunk, const off_t* offsets, size_t count, Target target, unsigned char* kept,
                   unsigned* sum) {
  const double start = seconds_now();
  for (size_t i = 0; i < count; i++) {
    unsigned char* buffer = kept;
    if (target == INTO_MAPPING) {
      buffer = mmap(NULL, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (buffer == MAP_FAILED) return -1;
    } else if (target == INTO_MALLOC) {
      buffer = malloc(chunk);
      if (buffer == NULL) return -1;
    } else if (target == INTO_ENGINE) {
      buffer = cage_malloc(0, chunk);
      if (buffer == NULL) return -1;
    }
    const int failed = read_fully(fd, buffer, chunk, offsets[i]);
    for (size_t at = 0; at < chunk; at += 4096) *sum += buffer[at];
    if (target == INTO_MAPPING) munmap(buffer, chunk);
    if (target == INTO_MALLOC) free(buffer);
    if (target == INTO_ENGINE) cage_free(0, buffer);
    if (failed) return -1;
  }
  return (double)chunk * (double)count / (seconds_now() - start) / 1e6;
}

static double measure(int fd, size_t chunk, const off_t* offsets, size_t count, Target target, unsigned char* kept,
                      unsigned* sum) {
  if (pass(fd, chunk, offsets, count, target, kept, sum) < 0) return -1;
  return pass(fd, chunk, offsets, count, target, kept, sum);
}

static void answer(const char* line) {
  const int fd = open(answer_path, O_WRONLY);
  if (fd < 0) return;
  const size_t length = strlen(line);
  size_t written = 0;
  while (written < length) {
    const ssize_t count = write(fd, line + written, length - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += (size_t)count;
  }
  close(fd);
}

static void serve(const char* request) {
  char* end = NULL;
  const unsigned long long chunk = strtoull(request, &end, 10);
  off_t offsets[MAX_OFFSETS];
  size_t count = 0;
  for (;;) {
    char* next = NULL;
    const long long offset = strtoll(end, &next, 10);
    if (next == end) break;
    if (count == MAX_OFFSETS || offset < 0) {
      answer("{\"error\":\"too many offsets or a negative one\"}\n");
      return;
    }
    offsets[count++] = (off_t)offset;
    end = next;
  }
  if (chunk == 0 || count == 0) {
    answer("{\"error\":\"the request names no chunk or no offsets\"}\n");
    return;
  }
  char line[512];
  const int fd = open(file_path, O_RDONLY | O_CLOEXEC);
  unsigned char* kept = malloc(chunk);
  if (fd < 0 || kept == NULL) {
    snprintf(line, sizeof line, "{\"error\":\"cannot open the file or allocate: %s\"}\n", strerror(errno));
  } else {
    unsigned sum = 0;
    const double mapping = measure(fd, chunk, offsets, count, INTO_MAPPING, NULL, &sum);
    const double reused = measure(fd, chunk, offsets, count, INTO_REUSED, kept, &sum);
    const double heap = measure(fd, chunk, offsets, count, INTO_MALLOC, NULL, &sum);
    cage_malloc = (CageMalloc)dlsym(RTLD_DEFAULT, "_ZN8Gigacage15tryZeroedMallocENS_4KindEm");
    cage_free = (CageFree)dlsym(RTLD_DEFAULT, "_ZN8Gigacage4freeENS_4KindEPv");
    const double engine = cage_malloc && cage_free ? measure(fd, chunk, offsets, count, INTO_ENGINE, NULL, &sum) : 0;
    if (mapping < 0 || reused < 0 || heap < 0 || engine < 0) {
      snprintf(line, sizeof line, "{\"error\":\"a read or an allocation failed\"}\n");
    } else {
      char engine_text[32] = "null";
      if (engine > 0) snprintf(engine_text, sizeof engine_text, "%.1f", engine);
      snprintf(line, sizeof line,
               "{\"pid\":%ld,\"mapping\":%.1f,\"reused\":%.1f,\"malloc\":%.1f,\"engine\":%s,\"sum\":%u}\n",
               (long)getpid(), mapping, reused, heap, engine_text, sum);
    }
  }
  free(kept);
  if (fd >= 0) close(fd);
  answer(line);
}

static void* wait_for_requests(void* unused) {
  (void)unused;
  for (;;) {
    const int fd = open(request_path, O_RDONLY);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return NULL;
    }
    char request[REQUEST_BYTES];
    size_t length = 0;
    for (;;) {
      const ssize_t count = read(fd, request + length, sizeof request - 1 - length);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      length += (size_t)count;
      if (length == sizeof request - 1) break;
    }
    close(fd);
    request[length] = '\0';
    if (length > 0) serve(request);
  }
}

static int is_web_process(void) {
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return 0;
  exe[length] = '\0';
  const char* name = strrchr(exe, '/');
  return strcmp(name ? name + 1 : exe, "WebKitWebProcess") == 0;
}

__attribute__((constructor)) static void start_probe(void) {
  file_path = getenv("TAVELO_PREAD_PROBE_FILE");
  const char* folder = getenv("TAVELO_PREAD_PROBE_DIR");
  if (file_path == NULL || folder == NULL || !is_web_process()) return;
  const long pid = (long)getpid();
  snprintf(request_path, sizeof request_path, "%s/request-%ld", folder, pid);
  snprintf(answer_path, sizeof answer_path, "%s/answer-%ld", folder, pid);
  if (mkfifo(request_path, 0600) != 0 || mkfifo(answer_path, 0600) != 0) return;
  pthread_t thread;
  if (pthread_create(&thread, NULL, wait_for_requests, NULL) == 0) pthread_detach(thread);
}
