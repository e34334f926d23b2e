// The host system services: fixed answers for tests, the preferences folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "corvex_standin/ut.hpp"
#include "corvex_standin/ut_system.hpp"

namespace {

// Each service answers from the running host until a setter pins its value. The host is therefore
// queried first, then the pinned values, and resetAll must bring the host's answers back.
TEST(System, ClockCounterAndProcessIdAnswerFixedValuesUntilReset) {
    EXPECT_EQ(Vantrell::System::CurrentProcessId(), static_cast<std::uint32_t>(getpid()));
    const double now = utRealtime();
    EXPECT_GT(now, 1.6e9);
    const std::uint64_t t0 = utPERFtic(false);
    // Equality is allowed because two quick reads may see the same tick.
    EXPECT_GE(utPERFtic(false), t0);
    corvex_standin::ut::setRealtime(12.5);
    corvex_standin::ut::setPerfTic(0x1FF);
    corvex_standin::ut::setProcessId(77);
    EXPECT_EQ(utRealtime(), 12.5);
    EXPECT_EQ(utPERFtic(true), 0x1FFu);
    EXPECT_EQ(Vantrell::System::CurrentProcessId(), 77u);
    corvex_standin::resetAll();
    EXPECT_NE(utRealtime(), 12.5);
    EXPECT_EQ(Vantrell::System::CurrentProcessId(), static_cast<std::uint32_t>(getpid()));
}

TEST(System, PreferencesFolderIsMadeOnRequestAndCanBeMissing) {
    // The process id keeps concurrent runs apart, and two missing levels, deep and prefs, mean
    // that creating the folder must also create its parents.
    const std::string folder = (std::filesystem::temp_directory_path() /
                                ("ut_prefs_" + std::to_string(getpid())) / "deep" / "prefs").string();
    // Two steps up from prefs reach the ut_prefs_ folder, so the whole tree goes and the shared
    // temporary folder stays.
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path());
    corvex_standin::ut::setPreferencesDirectory(folder);
    // Fatal on null, since building a std::string from a null pointer is undefined.
    ASSERT_NE(svGetPreferencesDirectory(false), nullptr);
    EXPECT_EQ(std::string(svGetPreferencesDirectory(false)), folder);
    // Passing false only reports the path; this must be checked before the call with true creates
    // the folder.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(std::string(svGetPreferencesDirectory(true)), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path());
    corvex_standin::ut::setPreferencesDirectory("");
    EXPECT_EQ(svGetPreferencesDirectory(true), nullptr);
}

}  // namespace
