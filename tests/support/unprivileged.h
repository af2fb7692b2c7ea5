#pragma once

#include <functional>
#include <string>

namespace pivra::testing {

// Runs `body` as a user without privileges, so that a test of an unreadable file or an
// unwritable folder sees the failure, also where the tests run as root (CI does). As root,
// a child process drops to "nobody" before the body starts; the body builds its own fixture
// there (the user cannot enter the parent's private temporary folders) and every assertion
// that fails in it is reported in the calling test. Otherwise the body runs in this process.
// Returns empty text when the body ran, or why no unprivileged user could be had; the
// caller skips with that reason.
std::string RunUnprivileged(const std::function<void()>& body);

}  // namespace pivra::testing
