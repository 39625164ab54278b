// scanhost scan and scanhost explain: reads through one plugin, in order, as
// the device would make them.
#include <cstdio>

#include "cli/cli.h"

namespace scanhost::cli {

namespace {

// Takes one plugin object through a whole session, for two commands that share these flags and
// run_session. Each add function binds the command's options to a ScanFlags on the heap and
// returns a runner that shares ownership of it, so the parsed values are still there when the
// command runs. run_session gathers its inputs, builds the Session, then calls start, menu, read
// and finish in that order, printing each result as text or JSON as it comes. A failed call or
// read only changes the exit status and the rest still run, unless the plugin registered no entry
// table.
struct ScanFlags {
    std::string plugin;
    ReadFlags reads;
    HostFlags host;
    bool json = false, console = false, flush = false, check = false, explain = false;
    DebugFlags debug;
};

void add_scan_options(CLI::App &app, ScanFlags &f) {
    app.add_option("PLUGIN", f.plugin, "the plugin object")->required();
    add_read_options(app, f.reads, false);
    add_host_options(app, f.host);
    app.add_flag("--json", f.json, "one JSON object per call and per read on stdout")->group("Output");
    app.add_flag("--console", f.console,
                 "show each call's console lines (the host flushes the object's stdout after every call)")
        ->group("Output");
    app.add_flag("--flush", f.flush, "at the end, call the object's own fflush(NULL) so that the console's rest arrives")
        ->group("Output");
    add_debug_options(app, f.debug);
}

bool call_failed(const CallReport &r) { return r.fault || r.ret != 0; }

// --flush: the object's own fflush(NULL), so that the console's rest arrives.
void print_flush(Session &s, bool json_out) {
    // An empty result means there was nothing to call; the note goes to stderr, so JSON on stdout
    // stays parseable, and the exit status is left alone.
    auto r = s.machine().flush_console();
    if (!r) {
        std::fprintf(stderr, "scanhost: the object has no fflush; nothing to flush\n");
    } else if (json_out) {
        json j = {{"flush", true}};
        put_console(j, *r);
        print_json(j);
    } else {
        std::printf("\nflush (the object's own fflush):\n");
        print_console(*r, "    ");
    }
}

// JSON shows cleanup_plugin only when it was stopped.
void print_cleanup(const CallReport &cleanup, bool json_out, bool console) {
    if (json_out) {
        if (cleanup.fault) print_json(call_json("cleanup_plugin", cleanup, console));
    } else if (cleanup.fault) {
        std::printf("\n%-34s stopped: %s\n", "cleanup_plugin", cleanup.fault->message.c_str());
    } else {
        std::printf("\n%-34s done   (instructions %llu)\n", "cleanup_plugin", (unsigned long long)cleanup.instructions);
    }
}

// The calling order: init_plugin, the menu texts, the reads, cleanup_plugin.
int run_session(const ScanFlags &f, bool explain_all) {
    // Work on a copy, because finish_host_options changes the host flags and f is const.
    ScanFlags flags = f;
    finish_host_options(flags.host);
    UnreadInputs unread;
    // With false, gather_reads throws a UsageError when there are no reads and no unread input. A
    // single --input file that cannot be opened counts as unread, so the list is empty but the
    // session still runs.
    const std::vector<ReadSpec> reads = gather_reads(flags.reads, false, unread);
    const std::vector<Bytes> menus = menu_texts(flags.reads, unread);
    SessionOptions so;
    so.host = flags.host.host;
    so.refusal = flags.host.refusal;
    so.flush_each_call = flags.console;
    so.explain = flags.explain;
    so.explain_all = explain_all;
    so.probable_causes = flags.explain || explain_all;
    so.menu_feedback = true;
    const DebugOptions tools = debug_options(flags.debug);
    // The debugging tools see every instruction: they run on the instrumented engine.
    if (tools.any()) so.host.engine = Engine::Unicorn;
    Session s(flags.plugin, so);
    DebugSession debug(tools, flags.plugin, s.object(), debug_events());
    // Attached before start, so that init_plugin is covered too.
    debug.attach(s.machine());
    const std::string command = "scanhost scan " + flags.plugin;
    const bool json_out = flags.json;
    int status = kExitOk;
    const Descriptor &d = s.object().descriptor();
    if (!json_out)
        std::printf("%s: \"%s\" %s %s.%s.%s\n\n", flags.plugin.c_str(), d.title.c_str(), d.short_name.c_str(),
                    d.version_major.c_str(), d.version_minor.c_str(), d.version_revision.c_str());
    CallReport init = s.start();
    if (json_out) {
        if (call_failed(init)) print_json(call_json("init_plugin", init, flags.console));
    } else
        print_call_text("init_plugin", init, flags.console);
    if (call_failed(init)) status = kExitFailed;
    // Tests registration, not the status: an init_plugin that failed but registered its table
    // still gets its menu texts and reads. This early return skips the flush and cleanup_plugin,
    // but still finishes the debugging tools.
    if (!s.machine().registered()) {
        std::fprintf(stderr, "scanhost: %s registered no entry table; nothing more to call\n", flags.plugin.c_str());
        debug.finish(unread.status(kExitFailed), command);
        return unread.status(kExitFailed);
    }
    for (const Bytes &m : menus) {
        MenuFeedback fb = s.menu(m);
        if (json_out)
            print_json(menu_json(fb, flags.console));
        else
            print_menu_text(fb, flags.console);
        check_stdout();
        if (call_failed(fb.report)) status = kExitFailed;
    }
    for (size_t i = 0; i < reads.size(); ++i) {
        ReadResult r = s.read(reads[i]);
        // These four outcomes fail the run whatever the flags; a read that merely did not pass
        // fails it only under --check or in the explain command.
        const bool ran_badly = r.outcome == Outcome::BadInput || r.outcome == Outcome::Stopped ||
                               r.outcome == Outcome::Faulted || r.outcome == Outcome::CallFailed;
        // Menu texts sent along with this read count as well, even if the read itself passed.
        for (const MenuFeedback &fb : r.menus)
            if (call_failed(fb.report)) status = kExitFailed;
        if (ran_badly || ((flags.check || explain_all) && !passed(r))) status = kExitFailed;
        if (r.outcome == Outcome::BadInput)
            std::fprintf(stderr, "scanhost: %s: %s\n", reads[i].label.c_str(), r.reason.c_str());
        if (json_out)
            print_json(read_json(i + 1, reads[i], r, s.converter(), true));
        else
            print_read_text(i + 1, reads[i], r, s.converter(), flags.console);
        check_stdout();
        warn_dropped(i + 1, reads[i], r, d.short_name);
    }
    // Comes before finish, so console output from cleanup_plugin is not part of this flush.
    if (flags.flush) print_flush(s, json_out);
    // cleanup_plugin returns nothing: only a fault counts.
    CallReport cleanup = s.finish();
    if (cleanup.fault) status = kExitFailed;
    status = unread.status(status);
    print_cleanup(cleanup, json_out, flags.console);
    std::fflush(stdout);
    debug.finish(status, command);
    return status;
}

}  // namespace

Runner add_scan(CLI::App &app) {
    auto f = std::make_shared<ScanFlags>();
    add_scan_options(app, *f);
    app.add_flag("--check", f->check, "exit 1 when any read did not pass")->group("Output");
    app.add_flag("--explain", f->explain, "explain every read that failed the GS1 check")->group("Output");
    return [f] { return run_session(*f, false); };
}

Runner add_explain(CLI::App &app) {
    auto f = std::make_shared<ScanFlags>();
    add_scan_options(app, *f);
    // Passing true gives every read the effect of --check, so this command has no such option.
    return [f] { return run_session(*f, true); };
}

}  // namespace scanhost::cli
