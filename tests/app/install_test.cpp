// install_test.cpp: `make install` as cmake --install runs it, staged under
// DESTDIR: the program and its manual page under the prefix, and nothing else.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/project.h"
#include "support/scratch_folder.h"

namespace {

// Every file below `root`, as paths relative to it, sorted.
void ListFiles(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ListFiles(root, path, out);
        else out->push_back(path);
    }
    closedir(d);
    std::sort(out->begin(), out->end());
}

// Runs a shell command with its output in `log`; the exit status, -1 when it did not run.
int Shell(const std::string& command, const std::string& log) {
    const int rc = std::system((command + " >" + ShellQuote(log) + " 2>&1").c_str());
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class InstallTest : public ScratchFolderTest {};

TEST_F(InstallTest, StagesTheProgramAndTheManualPageUnderThePrefix) {
    const std::string prefixes[] = {"/usr/local", "/opt/tapedeck"};
    for (const std::string& prefix : prefixes) {
        SCOPED_TRACE(prefix);
        const std::string stage = dir() + "/stage" + std::to_string(&prefix - prefixes);
        const std::string log = dir() + "/install.log";
        const int status = Shell("DESTDIR=" + ShellQuote(stage) + " " + ShellQuote(TAPEDECK_CMAKE) + " --install " +
                                     ShellQuote(TAPEDECK_BINARY_DIR) + " --prefix " + ShellQuote(prefix),
                                 log);
        ASSERT_EQ(status, 0) << Slurp(log);

        const std::string bin = prefix.substr(1) + "/bin/tapedeck";
        const std::string page = prefix.substr(1) + "/share/man/man1/tapedeck.1";
        std::vector<std::string> files;
        ListFiles(stage, "", &files);
        std::vector<std::string> want = {bin, page};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(files, want);   // no test programs, tools or demo writer

        EXPECT_EQ(Slurp(stage + "/" + page), Slurp(std::string(TAPEDECK_SOURCE_DIR) + "/doc/tapedeck.1"));
        const std::string version = dir() + "/version.txt";
        EXPECT_EQ(Shell(ShellQuote(stage + "/" + bin) + " --version", version), 0);
        EXPECT_EQ(Slurp(version), "tapedeck " TAPEDECK_VERSION "\n");
    }
}

}  // namespace
