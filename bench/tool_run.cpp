#include "tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace linkcaster::bench {

Measured runProgram(const std::string& program, std::vector<std::string> args,
                    const std::filesystem::path& scratch) {
    const std::string report = (scratch / "time.txt").string();
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M %U %S", "-o", report, program});
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("posix_spawn /usr/bin/time");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Measured m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    double user = 0, system = 0;
    if (FILE* f = std::fopen(report.c_str(), "r")) {
        // GNU time writes "Command exited with non-zero status N" first when it did.
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            std::sscanf(line, "%ld %lf %lf", &m.peakKib, &user, &system);
        }
        std::fclose(f);
    }
    m.cpuSeconds = user + system;
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

ProcessorLimit::ProcessorLimit(int count) {
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) {
        std::perror("sched_getaffinity");
        std::exit(1);
    }
    cpu_set_t limited;
    CPU_ZERO(&limited);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
        if (CPU_ISSET(cpu, &before_)) {
            CPU_SET(cpu, &limited);
            ++kept;
        }
    }
    if (sched_setaffinity(0, sizeof limited, &limited) != 0) {
        std::perror("sched_setaffinity");
        std::exit(1);
    }
}

ProcessorLimit::~ProcessorLimit() {
    sched_setaffinity(0, sizeof before_, &before_);
}

int usableProcessors() {
    cpu_set_t usable;
    sched_getaffinity(0, sizeof usable, &usable);
    return CPU_COUNT(&usable);
}

}  // namespace linkcaster::bench
