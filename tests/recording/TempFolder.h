/*
 * Gives each test a folder under the system temporary folder, named after its suite and test,
 * emptied when created and removed when destroyed. Slashes in the name, as parameterized tests
 * produce, become dashes so the name stays one path component. Copying is deleted so that only one
 * object removes the folder.
 */
#pragma once
// A fresh folder of the test's own under the system's temporary folder, removed after.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder() {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("quorvel-replay-") + test->test_suite_name() + "-" + test->name();
        for (char& c : name)
            if (c == '/' || c == '\\') c = '-';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).generic_string(); }

private:
    std::filesystem::path path_;
};
