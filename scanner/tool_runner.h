#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pivra {

// Runs one of the system inspection tools ("mdls", "codesign", "plutil") with an argument
// vector and returns its standard output and error joined, decoded as UTF-8, each line
// followed by a line feed. A tool that cannot be started gives empty text. Called from
// several worker threads at once.
class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    virtual std::string Run(const std::string& tool, const std::vector<std::string>& args) = 0;
};

// The real runner for this OS.
std::unique_ptr<ToolRunner> MakeSystemToolRunner();

}  // namespace pivra
