/* Runs a command once, with standard output and error on /dev/null, and
 * prints its wall time in seconds, its peak resident memory in KiB and its
 * exit status (or "timeout" when it ran longer than TIMEOUT seconds and was
 * killed). */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static pid_t child;
static volatile sig_atomic_t timed_out;

static void on_alarm(int sig) {
    (void)sig;
    timed_out = 1;
    kill(child, SIGKILL);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: measure TIMEOUT COMMAND [ARG...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    signal(SIGALRM, on_alarm);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    /* posix_spawn rather than fork: a forked child would start with a copy of
     * our pages and count them in its peak. */
    if (posix_spawn(&child, argv[2], &actions, NULL, argv + 2, environ) != 0) {
        perror("posix_spawn");
        return 1;
    }
    alarm((unsigned)atoi(argv[1]));
    int status;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    if (timed_out)
        printf("%.6f %ld timeout\n", seconds, usage.ru_maxrss);
    else
        printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
