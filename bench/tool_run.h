#pragma once

#include <sched.h>
#include <filesystem>
#include <string>
#include <vector>

// What the benchmarks that run whole programs share: a program's wall time, processor time and
// peak resident size, and a hold on the processors they run on.
namespace linkcaster::bench {

struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the program's every thread
    long peakKib = 0;
    int exitCode = -1;
};

// Runs `program` with `args` to its end, its output thrown away. GNU time starts it from a small
// process of its own: a child spawned from the benchmark would carry the benchmark's peak (its
// link database rows, its server) through exec. `scratch` takes GNU time's report.
Measured runProgram(const std::string& program, std::vector<std::string> args,
                    const std::filesystem::path& scratch);

double median(std::vector<double> values);

// Keeps this thread, and the threads and processes it starts, on the first `count` processors it
// may use, until destroyed.
class ProcessorLimit {
  public:
    explicit ProcessorLimit(int count);
    ~ProcessorLimit();
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;

  private:
    cpu_set_t before_;
};

// The processors this thread may use now.
int usableProcessors();

}  // namespace linkcaster::bench
