/*
 * Answers tool requests in one of two ways: by starting a mapped program, or by computing plutil
 * and codesign results inside this process. MakeSystemToolRunner takes the first on Apple systems
 * and the second elsewhere. Both pass their text through ToolOutputText and give empty text for a
 * request they cannot serve, so callers handle one form of result.
 */
#include "scanner/tool_runner.h"

#include <vector>

#include "platform/process.h"
#include "scanner/bundle_signature.h"
#include "scanner/process_tool_runner.h"
#include "scanner/property_list.h"
#include "text/utf16.h"

namespace pivra {

namespace {

class ProcessToolRunner final : public ToolRunner {
  public:
    ProcessToolRunner(std::map<std::string, std::string> toolPaths,
                      std::chrono::milliseconds timeout)
        : toolPaths_(std::move(toolPaths)), timeout_(timeout) {}

    std::string Run(const std::string& tool, const std::vector<std::string>& args) override {
        const auto it = toolPaths_.find(tool);
        if (it == toolPaths_.end()) return {};
        const auto result = RunProcess(it->second, args, timeout_);
        if (!result) return {};
        return ToolOutputText(result->output);
    }

  private:
    // Both members are const after construction, so Run can read them from several threads without
    // a lock.
    const std::map<std::string, std::string> toolPaths_;
    const std::chrono::milliseconds timeout_;
};

class InProcessToolRunner final : public ToolRunner {
  public:
    std::string Run(const std::string& tool, const std::vector<std::string>& args) override {
        // Only this exact argument form is served. The size is tested first because the indexing
        // after it relies on five arguments.
        if (tool == "plutil" && args.size() == 5 && args[0] == "-convert" && args[1] == "xml1" &&
            args[2] == "-o" && args[3] == "-") {
            return ToolOutputText(PlutilXmlText(args[4]));
        }
        if (tool == "codesign") {
            // A codesign request without a report falls through to the empty result.
            if (auto report = InProcessCodesign(args)) return ToolOutputText(*report);
        }
        return {};
    }
};

}  // namespace

std::string ToolOutputText(std::string_view raw) {
    std::string text = SanitizeUtf8(raw);
    // Empty output stays empty instead of becoming a lone line feed, so callers can still tell
    // that nothing came back.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

std::unique_ptr<ToolRunner> MakeProcessToolRunner(std::map<std::string, std::string> toolPaths,
                                                  std::chrono::milliseconds timeout) {
    return std::make_unique<ProcessToolRunner>(std::move(toolPaths), timeout);
}

std::unique_ptr<ToolRunner> MakeInProcessToolRunner() {
    return std::make_unique<InProcessToolRunner>();
}

std::unique_ptr<ToolRunner> MakeSystemToolRunner() {
#ifdef __APPLE__
    // By absolute path: a PATH entry cannot put another program in their place.
    return MakeProcessToolRunner({{"mdls", "/usr/bin/mdls"},
                                  {"codesign", "/usr/bin/codesign"},
                                  {"plutil", "/usr/bin/plutil"}});
#else
    return MakeInProcessToolRunner();
#endif
}

}  // namespace pivra
