// SPDX-License-Identifier: MIT
// Test support: the message of the CatalogError a call throws.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/files.h"

namespace zortools::testing {

// The message of the CatalogError that f throws; a test failure when it
// throws none.
inline std::string catalog_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const CatalogError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no CatalogError was thrown";
    return "";
}

}  // namespace zortools::testing
