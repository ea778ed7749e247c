#include "coordinator/session_password.hpp"

#include <gtest/gtest.h>

#include <set>

namespace fernapp {
namespace {

TEST(SessionPassword, IsEightLettersAndDigitsAndNeverTheSame) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string password = session_password();
        ASSERT_EQ(password.size(), 8u);
        for (char c : password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace fernapp
