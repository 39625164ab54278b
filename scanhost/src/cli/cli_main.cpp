// scanhost: try, test and profile a plugin object without the device.
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "cli/cli.h"
#include "cli/cli_lint.h"
#include "common/atomic_file.h"
#include "debug/coverage.h"

#ifndef SCANHOST_VERSION
#define SCANHOST_VERSION "0"
#endif

using namespace scanhost;
using namespace scanhost::cli;

namespace {

// Every command, in the order the help lists them: its name, its line in
// the help and the function that adds its options and returns its work.
struct Command {
    const char *name;
    const char *about;
    Runner (*add)(CLI::App &);
};
int run_command_line(int argc, char **argv);
const Command kCommands[] = {
    {"info", "the descriptor, sections, contract symbols, signal sequences and relocations of an object", add_info},
    {"keywords", "the menu keywords of a GS1 deliverable and what each sets", add_keywords},
    {"scan", "init_plugin, the menu texts, one data edit per read, cleanup_plugin; everything each call did", add_scan},
    {"check", "every read of files through the plugin, with a summary; exit 1 when any read did not pass", add_check},
    {"diff", "every read through two builds of a plugin: the reads that behave otherwise, instructions per read", add_diff},
    {"lint", "element strings checked against today's GS1 Barcode Syntax Dictionary, without a plugin", add_lint},
    {"explain", "the elements of each read and, for a failing one, where and why the GS1 check stopped", add_explain},
    {"label", "a GS1 test label with its human-readable text, made by zint (.png, .svg, .pdf)", add_label},
    {"menu-sheet", "an A4 sheet of the plugin's menu keywords as barcodes (.pdf, .png, .svg)", add_menu_sheet},
    {"replay", "a session recorded with --record-session, again on the same or another object or engine",
     [](CLI::App &app) { return add_replay(app, run_command_line); }},
    {"verify", "whether an object will load and run on the device; exit 1 on warnings, 2 when it will not", add_verify},
};

const char *kFooter =
    "Exit status: 0 when every call returned 0 (check, explain, scan --check: and every read passed;\n"
    "lint: every read is valid); 1 when a call returned another value or was stopped, a read could not\n"
    "be made from its input, or (check, explain, scan --check) a read did not pass (lint: was invalid),\n"
    "or (diff) a read behaves otherwise in NEW; 2 for usage errors, objects that cannot be loaded,\n"
    "inputs (files, images) that cannot be read and outputs that cannot be written, even when 1\n"
    "applies too.\n"
    "Reads in the escape form take \\x1d (one or two hex digits), \\t, \\r, \\n, \\0, \\\\, \\\".";

// A load failure goes out as JSON too when the command's output is JSON.
bool json_output(const CLI::App &app) {
    for (const CLI::App *sub : app.get_subcommands()) {
        if (const CLI::Option *j = sub->get_option_no_throw("--json"); j && j->count()) return true;
        const CLI::Option *f = sub->get_option_no_throw("--format");
        if (f && f->count() && f->as<CheckFormat>() == CheckFormat::Jsonl) return true;
    }
    return false;
}

// The commands that run a plugin on reads, which --record-session records.
bool records_sessions(const std::string &command) {
    return command == "scan" || command == "check" || command == "explain";
}

// Parses the command line and runs the command; a write that failed goes on
// to main.
int run_command_line(int argc, char **argv) {
    remember_command_line(argc, argv);
    CLI::App app{"scanhost loads a plugin object, relocates it and runs its ARM code under ARM926\n"
                 "emulation, serving the firmware's side of the plugin contract.",
                 "scanhost"};
    set_standing_debug_hooks(coverage_from_environment(
        [](const std::string &problem) { std::fprintf(stderr, "scanhost: %s\n", problem.c_str()); }));
    app.set_version_flag("--version", "scanhost " SCANHOST_VERSION);
    app.require_subcommand(1);
    app.footer(kFooter);
    std::vector<std::pair<CLI::App *, Runner>> commands;
    for (const Command &c : kCommands) {
        CLI::App *sub = app.add_subcommand(c.name, c.about);
        Runner run = c.add(*sub);
        commands.emplace_back(sub, records_sessions(c.name) ? with_session_record(*sub, run) : run);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ValidationError &e) {  // a value refused: the option and why, in one line
        std::fprintf(stderr, "scanhost: %s\n", e.what());
        return kExitUsage;
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "scanhost: %s (scanhost --help lists the commands and options)\n", e.what());
        return kExitUsage;
    }
    try {
        for (auto &[sub, run] : commands)
            if (sub->parsed()) return run();
        return kExitUsage;
    } catch (const WriteError &) {
        throw;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "scanhost: %s\n", e.what());
        return kExitUsage;
    } catch (const LoadError &e) {
        return report_load_error(e.what(), json_output(app));
    } catch (const std::exception &e) {
        return report_load_error(e.what(), json_output(app));
    }
}

}  // namespace

// No write is lost: a failed one ends the run with status 2, told on stderr,
// and one that found its reader gone (| head) ends it quietly. SIGPIPE is
// ignored so that a closed pipe is such a write.
int main(int argc, char **argv) {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const int status = run_command_line(argc, argv);
        std::fflush(stdout);
        check_stdout();
        return status;
    } catch (const WriteError &e) {
        if (e.error() == EPIPE) return kExitOk;
        std::fprintf(stderr, "scanhost: %s\n", e.what());
        return kExitWriteFailed;
    }
}
