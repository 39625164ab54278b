// Recorded sessions: --record-session FILE on the commands that run a plugin
// keeps the command line and everything its sources gave (reads, menu
// texts, the inputs that could not be read); scanhost replay FILE PLUGIN
// runs that command again on those inputs, on another object or engine.
//
// The file is JSON Lines, format "scanhost-session" version 1:
//   line 1   {"format":"scanhost-session","version":1,"command":"check",
//             "arguments":[...],"plugin_argument":K,"plugin":"PATH"}
//            the command's arguments as given (after the command's name),
//            without the options that write files or wait for a debugger;
//            arguments[K] is the plugin object, which replay replaces
//   then     {"read":{"label":L,"hex":H,"code_id":C,"char_size":N,"menus":[H...],
//                     "bad":REASON,"barcode":{"symbology":S,"identifier":I,"hex":H}}}
//            one per read in order ("menus", "bad" and "barcode" only when set)
//            {"menu":{"hex":H}}                    one per menu text of the run
//            {"unread":{"of":"reads"|"menus","name":N,"reason":R}}
// Host answers (heap refusals, registration, heap selection, budget,
// capacity) are the recorded options: the host's answers follow from them
// alone, so the same options give the same answers to the same requests.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "cli/cli.h"
#include "common/atomic_file.h"
#include "common/text.h"

namespace scanhost::cli {

namespace {

constexpr const char *kFormat = "scanhost-session";
constexpr int kVersion = 1;

// Options a replay leaves out: they write files or wait for a debugger, and
// make no difference to what the run gives the plugin.
const std::set<std::string> kNotReplayed = {"--record-session", "--gdb",    "--coverage", "--profile",
                                            "--debug-object",   "--record", "--junit",    "--expect"};

struct Unread {
    std::string of, name, reason;
};

// What the sources gave the run, or give the replay.
struct Tape {
    enum class Mode { Off, Recording, Replaying } mode = Mode::Off;
    std::vector<ReadSpec> reads;
    std::vector<Bytes> menus;
    std::vector<Unread> unread;
    std::vector<Unread> pending;  // inputs not read, before the source that met them is known
};

Tape &tape() {
    static Tape t;
    return t;
}

std::vector<std::string> &command_line() {
    static std::vector<std::string> args;
    return args;
}

Bytes bytes_of_hex(const std::string &hex) {
    if (hex.size() % 2) throw std::runtime_error("odd number of hex digits");
    Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) throw std::runtime_error("\"" + hex + "\" is not hex");
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return out;
}

json read_line(const ReadSpec &r) {
    json j = {{"label", r.label}, {"hex", hex_string(r.data)}, {"code_id", r.code_id}, {"char_size", r.char_size}};
    if (!r.menus.empty()) {
        json menus = json::array();
        for (const Bytes &m : r.menus) menus.push_back(hex_string(m));
        j["menus"] = menus;
    }
    if (!r.bad.empty()) j["bad"] = r.bad;
    if (r.barcode)
        j["barcode"] = {{"symbology", r.barcode->symbology},
                        {"identifier", r.barcode->symbology_identifier},
                        {"hex", hex_string(r.barcode->decoded)}};
    return {{"read", j}};
}

ReadSpec read_of(const json &j) {
    ReadSpec r;
    r.label = j.at("label").get<std::string>();
    r.data = bytes_of_hex(j.at("hex").get<std::string>());
    r.code_id = j.at("code_id").get<uint8_t>();
    r.char_size = j.at("char_size").get<int32_t>();
    if (j.contains("menus"))
        for (const json &m : j["menus"]) r.menus.push_back(bytes_of_hex(m.get<std::string>()));
    if (j.contains("bad")) r.bad = j["bad"].get<std::string>();
    if (j.contains("barcode")) {
        const json &b = j["barcode"];
        r.barcode = BarcodeSource{b.at("symbology").get<std::string>(), b.at("identifier").get<std::string>(),
                                  bytes_of_hex(b.at("hex").get<std::string>())};
    }
    return r;
}

// Whether an argument names an option, and whether the option takes the next argument as its value.
struct ArgumentKind {
    const CLI::Option *option = nullptr;
    std::string name;
    bool takes_next = false;
};

ArgumentKind kind_of(const CLI::App &app, const std::string &a) {
    ArgumentKind k;
    if (a.size() < 2 || a[0] != '-') return k;
    const bool long_form = a[1] == '-';
    const size_t eq = long_form ? a.find('=') : std::string::npos;
    k.name = long_form ? a.substr(0, eq) : a.substr(0, 2);
    k.option = app.get_option_no_throw(k.name);
    const bool attached = long_form ? eq != std::string::npos : a.size() > 2;
    k.takes_next = k.option && k.option->get_expected_max() > 0 && !attached;
    return k;
}

// The arguments without the options in `drop` (and their values); `plugin`
// is set to the index of the first positional argument that is left.
std::vector<std::string> without(const CLI::App &app, const std::vector<std::string> &args,
                                 const std::set<std::string> &drop, size_t &plugin) {
    std::vector<std::string> out;
    plugin = std::string::npos;
    bool positional_only = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!positional_only && args[i] == "--") {
            positional_only = true;
            out.push_back(args[i]);
            continue;
        }
        const ArgumentKind k = positional_only ? ArgumentKind{} : kind_of(app, args[i]);
        if (!k.option && (positional_only || args[i] == "-" || args[i].empty() || args[i][0] != '-')) {
            if (plugin == std::string::npos) plugin = out.size();
            out.push_back(args[i]);
            continue;
        }
        const bool dropped = k.option && drop.count(k.option->get_lnames().empty()
                                                        ? k.name
                                                        : "--" + k.option->get_lnames().front());
        if (!dropped) out.push_back(args[i]);
        if (k.takes_next && i + 1 < args.size()) {
            if (!dropped) out.push_back(args[i + 1]);
            ++i;
        }
    }
    return out;
}

void write_session(const std::string &path, const CLI::App &app) {
    const std::vector<std::string> &all = command_line();
    auto at = std::find(all.begin(), all.end(), app.get_name());
    const std::vector<std::string> given(at == all.end() ? all.end() : at + 1, all.end());
    size_t plugin = 0;
    const std::vector<std::string> args = without(app, given, kNotReplayed, plugin);
    if (plugin == std::string::npos) throw UsageError("--record-session: the command names no plugin object");
    const Tape &t = tape();
    std::string out = json({{"format", kFormat},
                            {"version", kVersion},
                            {"command", app.get_name()},
                            {"arguments", args},
                            {"plugin_argument", plugin},
                            {"plugin", args[plugin]}})
                          .dump() +
                      "\n";
    for (const ReadSpec &r : t.reads) out += read_line(r).dump() + "\n";
    for (const Bytes &m : t.menus) out += json({{"menu", {{"hex", hex_string(m)}}}}).dump() + "\n";
    for (const Unread &u : t.unread)
        out += json({{"unread", {{"of", u.of}, {"name", u.name}, {"reason", u.reason}}}}).dump() + "\n";
    write_file_atomically(path, out);
}

struct Recorded {
    std::string command, plugin;
    std::vector<std::string> arguments;
    size_t plugin_argument = 0;
};

Recorded read_session(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(path + ": cannot open: " + std::strerror(errno));
    Recorded rec;
    Tape &t = tape();
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = fmt::format("{}:{}: ", path, n);
        try {
            const json j = json::parse(line);
            if (n == 1) {
                if (!j.is_object() || j.value("format", "") != kFormat)
                    throw UsageError(where + "not a recorded session (no \"format\": \"" + kFormat + "\")");
                const int version = j.value("version", 0);
                if (version != kVersion)
                    throw UsageError(where + fmt::format("session format version {}; this scanhost reads version {}",
                                                         version, kVersion));
                rec.command = j.at("command").get<std::string>();
                rec.arguments = j.at("arguments").get<std::vector<std::string>>();
                rec.plugin_argument = j.at("plugin_argument").get<size_t>();
                if (rec.plugin_argument >= rec.arguments.size()) throw UsageError(where + "plugin_argument out of range");
                continue;
            }
            if (j.contains("read")) {
                t.reads.push_back(read_of(j["read"]));
            } else if (j.contains("menu")) {
                t.menus.push_back(bytes_of_hex(j["menu"].at("hex").get<std::string>()));
            } else if (j.contains("unread")) {
                const json &u = j["unread"];
                t.unread.push_back({u.at("of").get<std::string>(), u.at("name").get<std::string>(),
                                    u.at("reason").get<std::string>()});
            } else {
                throw UsageError(where + "a line that is no read, menu or unread input");
            }
        } catch (const nlohmann::json::exception &e) {
            throw UsageError(where + json_error_text(e));
        } catch (const std::runtime_error &e) {
            if (dynamic_cast<const UsageError *>(&e)) throw;
            throw UsageError(where + e.what());
        }
    }
    if (n == 0) throw UsageError(path + ": empty: not a recorded session");
    return rec;
}

struct ReplayFlags {
    std::string session, plugin, engine;
};

int run_replay(const ReplayFlags &f, int (*run_command_line)(int, char **)) {
    Recorded rec = read_session(f.session);
    tape().mode = Tape::Mode::Replaying;
    std::vector<std::string> args = {"scanhost", rec.command};
    args.insert(args.end(), rec.arguments.begin(), rec.arguments.end());
    args[2 + rec.plugin_argument] = f.plugin;
    if (!f.engine.empty()) {
        // The recorded engine gives way to the one asked for. Before "--", an
        // argument "--engine" is always the option (the parser takes no
        // option name as another option's value).
        std::vector<std::string> kept(args.begin(), args.begin() + 2);
        kept.push_back("--engine=" + f.engine);
        bool options = true;
        for (size_t i = 2; i < args.size(); ++i) {
            options = options && args[i] != "--";
            if (options && args[i] == "--engine") {
                ++i;
                continue;
            }
            if (!(options && args[i].rfind("--engine=", 0) == 0)) kept.push_back(args[i]);
        }
        args = std::move(kept);
    }
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_command_line(int(args.size()), argv.data());
}

// The session file must not be one of the run's own inputs (its reads, the object).
void refuse_input_as_record(const std::string &path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    const std::vector<std::string> &args = command_line();
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--record-session") {
            ++i;  // its own value
            continue;
        }
        const size_t eq = args[i].rfind("--", 0) == 0 ? args[i].find('=') : std::string::npos;
        if (eq != std::string::npos && args[i].compare(0, eq, "--record-session") == 0) continue;
        const std::string named = eq == std::string::npos ? args[i] : args[i].substr(eq + 1);
        if (std::filesystem::equivalent(path, named, ec))
            throw UsageError("--record-session: " + path + " is an input of the run (" + named + ")");
    }
}

}  // namespace

void remember_command_line(int argc, char **argv) { command_line().assign(argv, argv + argc); }

Runner with_session_record(CLI::App &app, Runner run) {
    auto path = std::make_shared<std::string>();
    app.add_option("--record-session", *path,
                   "keep the run's command line, reads, menu texts and unread inputs in FILE, for scanhost replay")
        ->type_name("FILE")
        ->group("Output");
    return [&app, path, run] {
        if (path->empty() || tape().mode == Tape::Mode::Replaying) return run();
        refuse_input_as_record(*path);
        tape() = Tape{};
        tape().mode = Tape::Mode::Recording;
        int status = 0;
        try {
            status = run();
        } catch (...) {
            write_session(*path, app);
            throw;
        }
        write_session(*path, app);
        return status;
    };
}

bool session_taped() { return tape().mode != Tape::Mode::Off; }

std::optional<std::vector<ReadSpec>> replayed_reads(UnreadInputs &unread) {
    if (tape().mode != Tape::Mode::Replaying) return std::nullopt;
    for (const Unread &u : tape().unread)
        if (u.of == "reads") unread.add(u.name, u.reason);
    return tape().reads;
}

std::optional<std::vector<Bytes>> replayed_menus(UnreadInputs &unread) {
    if (tape().mode != Tape::Mode::Replaying) return std::nullopt;
    for (const Unread &u : tape().unread)
        if (u.of == "menus") unread.add(u.name, u.reason);
    return tape().menus;
}

void record_unread(const std::string &name, const std::string &reason) {
    if (tape().mode == Tape::Mode::Recording) tape().pending.push_back({"", name, reason});
}

namespace {
void settle_pending(const char *of) {
    Tape &t = tape();
    for (Unread &u : t.pending) u.of = of, t.unread.push_back(std::move(u));
    t.pending.clear();
}
}  // namespace

void record_reads(const std::vector<ReadSpec> &reads) {
    if (tape().mode != Tape::Mode::Recording) return;
    settle_pending("reads");
    tape().reads = reads;
}

void record_menus(const std::vector<Bytes> &menus) {
    if (tape().mode != Tape::Mode::Recording) return;
    settle_pending("menus");
    tape().menus = menus;
}

Runner add_replay(CLI::App &app, int (*run)(int argc, char **argv)) {
    auto f = std::make_shared<ReplayFlags>();
    app.add_option("FILE", f->session, "a session recorded with --record-session")->required();
    app.add_option("PLUGIN", f->plugin, "the plugin object to run it on (the recorded one or another build)")->required();
    app.add_option("--engine", f->engine, "run it on this engine instead of the recorded one: dynarmic or unicorn")
        ->transform(CLI::IsMember({"dynarmic", "unicorn"}, CLI::ignore_case))
        ->option_text("dynarmic|unicorn");
    return [f, run] { return run_replay(*f, run); };
}

}  // namespace scanhost::cli
