/* The read floor: what reading the files costs with threads and no CRC at
 * all, for bench/compare.py to time velt against.
 *
 *   read_floor [-j THREADS] FILE     pread()s FILE in 4 MiB chunks, the
 *                                    chunks shared out among the threads
 *   read_floor [-j THREADS] FOLDER   lists FOLDER with getdents64 on the
 *                                    main thread while the threads, each
 *                                    with a table of open files of its own,
 *                                    open, read and close its regular files
 *                                    as they appear
 *   read_floor -s [-j THREADS] FOLDER
 *                                    the same, but the whole folder is
 *                                    listed before the threads start: the
 *                                    floor of a reader that knows every
 *                                    name before the first file's turn
 *
 * THREADS is 8 unless told. Linux only; exits with 1 on any failure. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kChunk = 4 << 20, kFileBuffer = 128 << 10, kBatch = 64 };

static int thread_count = 8;
static int failed; /* set with Fail, from any thread */

static void Fail(void) {
  __atomic_store_n(&failed, 1, __ATOMIC_RELAXED);
}

/* ---- one big file ---- */

static int big_fd;
static int64_t big_size;
static int64_t next_chunk; /* taken with __atomic_fetch_add */

static void* ReadChunks(void* unused) {
  (void)unused;
  char* buffer = aligned_alloc(4096, kChunk);
  if (!buffer) {
    Fail();
    return NULL;
  }
  for (;;) {
    int64_t offset = __atomic_fetch_add(&next_chunk, kChunk, __ATOMIC_RELAXED);
    if (offset >= big_size) break;
    int64_t end = offset + kChunk < big_size ? offset + kChunk : big_size;
    while (offset < end) {
      ssize_t count = pread(big_fd, buffer, (size_t)(end - offset), offset);
      if (count <= 0) {
        Fail();
        break;
      }
      offset += count;
    }
  }
  free(buffer);
  return NULL;
}

/* ---- a folder of files ---- */

static int folder_fd;
/* The names listed so far, each ending in a zero byte, and where each one
 * starts; the lister appends, the readers take batches. */
static char* names;
static size_t names_size, names_capacity;
static size_t* starts;
static size_t name_count, starts_capacity, next_name;
static int listing_done;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;

static void* ReadFiles(void* unused) {
  (void)unused;
  /* A table of open files of its own: no wait at a shared table's lock. */
  if (unshare(CLONE_FILES) != 0) Fail();
  char* buffer = aligned_alloc(4096, kFileBuffer);
  char batch[kBatch][256];
  if (!buffer) {
    Fail();
    return NULL;
  }
  for (;;) {
    size_t taken = 0;
    pthread_mutex_lock(&lock);
    while (next_name == name_count && !listing_done) pthread_cond_wait(&more, &lock);
    while (taken < kBatch && next_name < name_count) {
      strcpy(batch[taken++], names + starts[next_name++]);
    }
    pthread_mutex_unlock(&lock);
    if (taken == 0) break;
    for (size_t i = 0; i < taken; ++i) {
      int fd = openat(folder_fd, batch[i], O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        Fail();
        continue;
      }
      ssize_t count;
      while ((count = read(fd, buffer, kFileBuffer)) > 0) {
      }
      if (count < 0) Fail();
      close(fd);
    }
  }
  free(buffer);
  return NULL;
}

static int Grow(void** block, size_t* capacity, size_t needed, size_t unit) {
  if (needed <= *capacity) return 0;
  size_t size = *capacity ? *capacity : 4096;
  while (size < needed) size *= 2;
  void* grown = realloc(*block, size * unit);
  if (!grown) return 1;
  *block = grown;
  *capacity = size;
  return 0;
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static int ListFolder(void) {
  static char listing[1 << 16];
  for (;;) {
    long size = syscall(SYS_getdents64, folder_fd, listing, sizeof listing);
    if (size < 0) return 1;
    if (size == 0) return 0;
    pthread_mutex_lock(&lock);
    for (long at = 0; at < size;) {
      struct LinuxDirent64* entry = (struct LinuxDirent64*)(listing + at);
      at += entry->d_reclen;
      if (entry->d_type != DT_REG) continue;
      size_t length = strlen(entry->d_name);
      if (length >= 256 || Grow((void**)&names, &names_capacity, names_size + length + 1, 1) ||
          Grow((void**)&starts, &starts_capacity, name_count + 1, sizeof *starts)) {
        pthread_mutex_unlock(&lock);
        return 1;
      }
      memcpy(names + names_size, entry->d_name, length + 1);
      starts[name_count++] = names_size;
      names_size += length + 1;
    }
    pthread_cond_broadcast(&more);
    pthread_mutex_unlock(&lock);
  }
}

int main(int argc, char** argv) {
  int at = 1;
  int list_first = 0;
  for (;;) {
    if (argc > at + 1 && strcmp(argv[at], "-j") == 0) {
      thread_count = atoi(argv[at + 1]);
      at += 2;
    } else if (argc > at && strcmp(argv[at], "-s") == 0) {
      list_first = 1;
      at += 1;
    } else {
      break;
    }
  }
  if (argc != at + 1 || thread_count < 1 || thread_count > 64) {
    fprintf(stderr, "usage: read_floor [-s] [-j THREADS] FILE-OR-FOLDER\n");
    return 1;
  }
  int fd = open(argv[at], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  pthread_t threads[64];
  if (S_ISDIR(info.st_mode)) {
    folder_fd = fd;
    int listing_failed = list_first ? ListFolder() : 0;
    if (list_first) listing_done = 1;
    for (int i = 0; i < thread_count; ++i) {
      if (pthread_create(&threads[i], NULL, ReadFiles, NULL) != 0) return 1;
    }
    if (!list_first) {
      listing_failed = ListFolder();
      pthread_mutex_lock(&lock);
      listing_done = 1;
      pthread_cond_broadcast(&more);
      pthread_mutex_unlock(&lock);
    }
    for (int i = 0; i < thread_count; ++i) pthread_join(threads[i], NULL);
    return listing_failed || __atomic_load_n(&failed, __ATOMIC_RELAXED);
  }
  big_fd = fd;
  big_size = info.st_size;
  for (int i = 0; i < thread_count; ++i) {
    if (pthread_create(&threads[i], NULL, ReadChunks, NULL) != 0) return 1;
  }
  for (int i = 0; i < thread_count; ++i) pthread_join(threads[i], NULL);
  return __atomic_load_n(&failed, __ATOMIC_RELAXED);
}
