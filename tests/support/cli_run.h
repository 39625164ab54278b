// Runs the scanhost CLI as a user would: a command line, standard input
// from a file, exit status and both output streams. For suites whose target
// defines SCANHOST_CLI.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "plugin_objects.h"

namespace scanhost_test {

struct CliRun {
    int status;
    std::string out, err;
};

// A path as one word of a shell command line.
inline std::string quoted(const std::string &path) { return "'" + path + "'"; }

// A plugin object as a command-line argument, e.g. plugin("Orvinda").
inline std::string plugin(const std::string &name) { return quoted(quarlo_test::plugin_path(name)); }

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string temp_path(const std::string &name) {
    return ::testing::TempDir() + "/scanhost_cli." + std::to_string(::getpid()) + "." + name;
}

// A file of the given content in the test's temporary directory; its path.
inline std::string temp_file(const std::string &name, const std::string &content) {
    std::string path = temp_path(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// `env` is put before the command (e.g. "LC_ALL=C.UTF-8").
inline CliRun run_cli(const std::string &args, const std::string &stdin_path = "/dev/null",
                      const std::string &env = "LC_ALL=C") {
    std::string out = temp_path("out"), err = temp_path("err");
    std::string cmd = env + " '" + SCANHOST_CLI + "' " + args + " >'" + out + "' 2>'" + err + "' <'" + stdin_path + "'";
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

inline size_t lines(const std::string &s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace scanhost_test
