// scratch_folder.h: a test fixture that runs each test inside its own empty
// folder (file operations name their files relative to it) and removes it
// afterwards, with small file helpers.
#pragma once

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/tapedeck-test-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (!old_.empty()) (void)!chdir(old_.c_str());
        // Tests may leave read-only files or folders behind: give the rights back first.
        if (!dir_.empty()) (void)!std::system(("chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str());
    }

    static void Write(const std::string& name, const std::string& bytes) {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    static void Append(const std::string& name, const std::string& bytes) {
        std::ofstream f(name, std::ios::binary | std::ios::app);
        f << bytes;
    }
    static std::string Read(const std::string& name) {
        std::ifstream f(name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Removes the files of the working folder whose names match the shell
    // pattern (fnmatch rules, "*.wav"); folders and other names stay.
    static void RemoveMatching(const char* pattern) {
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory() && fnmatch(pattern, name.c_str(), 0) == 0) std::filesystem::remove(entry.path());
        }
    }
    static bool Exists(const std::string& name) {
        struct stat st;
        return lstat(name.c_str(), &st) == 0;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string old_, dir_;
};
