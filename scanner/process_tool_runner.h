#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "scanner/tool_runner.h"

namespace pivra {

// Raw tool output as the callers read it: UTF-8 with every invalid sequence replaced by
// U+FFFD, each line followed by a line feed (a last line without one gets it).
std::string ToolOutputText(std::string_view raw);

// Runs tools as processes: `toolPaths` maps a tool name to the absolute path of its program;
// a tool not in the map, or one that cannot be started, gives empty text. A run still going
// after `timeout` is killed and what it printed is kept.
std::unique_ptr<ToolRunner> MakeProcessToolRunner(
    std::map<std::string, std::string> toolPaths,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

// For systems without the macOS tools: `plutil -convert xml1 -o - FILE` (PlutilXmlText) and the
// two `codesign -d` reports (InProcessCodesign) are answered in this process, and every other
// call gives empty text without starting anything.
std::unique_ptr<ToolRunner> MakeInProcessToolRunner();

}  // namespace pivra
