// vcard.cpp: the virtual card and programs run against it.
#include "support/vcard.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Defines virtual cards in a scratch HOME, runs programs with that HOME and sums counts from a
// card's log. AddCard appends, so several calls define several cards, and it searches the existing
// text first to write the plugin's type a single time. RunCardClient goes through RunWithHome,
// which passes the command to the shell as it stands; callers must quote their own arguments.
void AddCard(const std::string& home, const std::string& name, const std::string& keys) {
    const std::string rc = home + "/.asoundrc";
    const bool typed = Slurp(rc).find("pcm_type.tdcard") != std::string::npos;
    std::ofstream f(rc, std::ios::app);
    if (!typed) f << "pcm_type.tdcard { lib " << ConfigString(TAPEDECK_VCARD_LIB) << " }\n";
    f << "pcm." << name << " { type tdcard " << keys << " }\n";
}

std::string ConfigString(const std::string& path) { return "\"" + path + "\""; }

long CountLogged(const std::string& log, const std::string& key) {
    std::istringstream lines(Slurp(log));
    std::string word;
    // Starting at -1 tells "no such line" from a logged count of 0. The first match restarts the
    // sum at zero, so counts of 2 and 3 give 5, not 4.
    long count = 0, sum = -1;
    while (lines >> word >> count)
        if (word == key) sum = (sum < 0 ? 0 : sum) + count;
    return sum;
}

long XrunsLogged(const std::string& log, const std::string& direction) {
    return CountLogged(log, direction + "_xruns");
}

RunResult RunWithHome(const std::string& home, const std::string& command, int timeout_s) {
    RunResult r;
    const std::string out = home + "/run_stdout.txt";
    const std::string err = home + "/run_stderr.txt";
    const std::string cmd = "cd " + ShellQuote(home) + " && HOME=" + ShellQuote(home) + " timeout -k 5 " +
                            std::to_string(timeout_s) + " " + command + " </dev/null >" + ShellQuote(out) +
                            " 2>" + ShellQuote(err);
    const int rc = std::system(cmd.c_str());
    if (rc == -1) return r;
    if (WIFEXITED(rc)) r.status = WEXITSTATUS(rc);
    else if (WIFSIGNALED(rc)) r.status = 128 + WTERMSIG(rc);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

RunResult RunCardClient(const std::string& home, const std::string& args, int timeout_s) {
    return RunWithHome(home, ShellQuote(TAPEDECK_VCARD_CLIENT) + " " + args, timeout_s);
}
