#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pivra::testing {

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    EnvGuard& Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
        return *this;
    }
    // Clears the language variables and sets the preferred language (empty: none).
    EnvGuard& Language(const std::string& lang) {
        Set("LANGUAGE", std::nullopt).Set("LC_ALL", std::nullopt).Set("LC_MESSAGES", std::nullopt);
        return Set("LANG", lang.empty() ? std::nullopt : std::optional<std::string>(lang));
    }
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pivra::testing
