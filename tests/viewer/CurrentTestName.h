#pragma once

#include <gtest/gtest.h>

#include <string>

namespace orbitview::test {

// The running test case's suite and name, with '.' for '/': an argv[0] and so a
// window title of its own, which no other test's window shares.
inline std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '.';
    return name;
}

}  // namespace orbitview::test
