#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pivra {

struct ProcessOutput {
    std::string output;      // standard output and error as one stream, raw bytes
    bool timedOut = false;   // the program was killed at the time limit
    bool truncated = false;  // output beyond the byte limit was read and dropped
};

// Starts `program` (an absolute path; no shell, no PATH search) with `args` as argv[1..],
// standard input from /dev/null and standard output and error joined into one pipe that is
// drained while the program runs. A program still running after `timeout` is killed and what
// it printed so far is returned. nullopt when the program could not be started.
std::optional<ProcessOutput> RunProcess(
    const std::string& program, const std::vector<std::string>& args,
    std::chrono::milliseconds timeout = std::chrono::seconds(60),
    std::size_t maxOutputBytes = 64 * 1024 * 1024);

}  // namespace pivra
