// SPDX-License-Identifier: MIT
// What the journal's tests share: an environment variable set for one test,
// zorundo run in the test's process, and the journals a directory holds.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "zorundo/zorundo.h"

namespace zortools::testing {

// An environment variable set (or unset: nullopt) for one test, and put back
// afterwards.
class Variable {
  public:
    Variable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Variable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

inline Result zorundo(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    Result r;
    r.status = zorundo::run_zorundo(arguments, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline std::vector<std::filesystem::path> journals_in(const std::string& directory) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        if (entry.path().extension() == ".zorj") found.push_back(entry.path());
    }
    return found;
}

}  // namespace zortools::testing
