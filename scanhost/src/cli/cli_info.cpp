// scanhost info and scanhost keywords: what an object carries.
#include <algorithm>
#include <cstdio>

#include "cli/cli.h"
#include "common/hex.h"
#include "common/le32.h"
#include "common/text.h"

namespace scanhost::cli {

namespace {

// Both print_info and info_json walk this table and look up each name with object.symbol. A name
// the object does not define is passed over, so neither output reports it as absent. The order
// here is the order of the rows and of contract_symbols, and a name added here shows up in both.
constexpr const char *kContractSymbols[] = {
    "_this_plugin",   "init_plugin",   "cleanup_plugin", "QuarloPluginDataEdit", "QuarloPluginProcessingBarcode",
    "QuarloPluginGetVersion", "QuarloPluginReserved", "apis", "register_apis", "beep_led_io",
    "quarlo_malloc",  "quarlo_calloc", "quarlo_free",    "quarlo_realloc",       "_write_r",
    "_sbrk_r",        "_quarlover_r",  "_fstat_r",       "isatty",               "fflush"};

// The leading space belongs to the result, so callers print it straight after the address with no
// separator. An address with no nearby symbol gives an empty string and leaves no empty brackets
// behind.
std::string symbol_for(const PluginObject &object, uint32_t a) {
    std::string s = object.nearest_symbol(a);
    return s.empty() ? "" : " (" + s + ")";
}

// Reads a sequence's words out of the placed image for both the text and the JSON output. An
// object without readable bytes gives nullopt, which is distinct from an empty vector: a symbol
// smaller than four bytes is readable but has no words.
std::optional<std::vector<uint32_t>> sequence_words(const PluginObject &object, const SymbolInfo &s) {
    try {
        // Clearing the two low bits rounds the size down to whole words, so the loop below can
        // take four bytes at each step without running past the end. A size of 10 reads 8 bytes
        // and gives 2 words.
        std::vector<uint8_t> b = object.bytes(s.guest_address, s.size & ~3u);
        std::vector<uint32_t> words;
        for (size_t i = 0; i < b.size(); i += 4)
            words.push_back(le32(&b[i]));
        return words;
    } catch (const std::out_of_range &) {
        // A range outside the image is an expected answer here, so it costs this sequence its
        // words and does not end the whole report.
        return std::nullopt;
    }
}

int print_info(const std::string &path, const PluginObject &object) {
    const Descriptor &d = object.descriptor();
    std::printf("%s: ARM relocatable object, EABI version %u\n\n", path.c_str(), object.eabi_version());
    std::printf("descriptor at %s\n", hex8(d.guest_address).c_str());
    // Descriptor texts go through escape_bytes because they are bytes taken from the object and
    // may hold characters that would upset a terminal line. The name is padded to 17 columns, the
    // same as the printf rows between these calls, so the values line up.
    auto field = [](const char *name, const std::string &v) {
        std::printf("  %-17s \"%s\"\n", name, escape_bytes({v.begin(), v.end()}).c_str());
    };
    field("title", d.title);
    std::printf("  %-17s %u\n", "header_word", d.header_word);
    std::printf("  %-17s %s%s\n", "init", hex8(d.init).c_str(), symbol_for(object, d.init).c_str());
    std::printf("  %-17s %s%s\n", "cleanup", hex8(d.cleanup).c_str(), symbol_for(object, d.cleanup).c_str());
    std::printf("  %-17s %u\n", "spare_word", d.spare_word);
    std::printf("  %-17s %s\n", "tag", hex_string({d.tag, d.tag + 4}, " ").c_str());
    field("vendor", d.vendor);
    field("version_major", d.version_major);
    field("version_minor", d.version_minor);
    field("version_revision", d.version_revision);
    field("extra_text", d.extra_text);
    field("build_date", d.build_date);
    field("short_name", d.short_name);
    field("file_name", d.file_name);

    // Names up to 40 characters line up; a longer one only pushes its own row.
    size_t width = 4;
    // The lower bound is the width so far, so this keeps a running maximum that stops at 40. Name
    // lengths of 5, 52 and 12 give 5, 40 and 40. Starting at 4 leaves room for the heading "name"
    // and keeps the lower bound below the upper one, as std::clamp requires.
    for (const auto &s : object.sections()) width = std::clamp(s.name.size(), width, size_t(40));
    const int w = int(width);
    std::printf("\nsections loaded\n  %-*s %8s %6s  %-10s %s\n", w, "name", "size", "align", "address", "kind");
    // The sum is 64 bits wide so that adding many 32-bit section sizes cannot wrap.
    uint64_t loaded = 0;
    for (const auto &s : object.sections())
        if (s.loaded) {
            loaded += s.size;
            // The order of the tests decides the kind: executable wins over the rest, and nobits
            // is tested before writable so that a writable zero-filled section reads "zeroed" and
            // not "data". info_json uses the same chain, so change both together.
            std::printf("  %-*s %8u %6u  %s %s\n", w, s.name.c_str(), s.size, s.align, hex8(s.guest_address).c_str(),
                        s.executable ? "code" : s.nobits ? "zeroed" : s.writable ? "data" : "read-only");
        }
    std::printf("  %-*s %8llu\n", w, "total", (unsigned long long)loaded);
    std::printf("\nsections not loaded\n");
    // Empty sections and relocation sections are left out. rfind with position 0 can match just at
    // the start, so ".rel.text" and ".rela.text" are both dropped while a name with ".rel" further
    // in is kept.
    for (const auto &s : object.sections())
        if (!s.loaded && s.size && s.name.rfind(".rel", 0) != 0) std::printf("  %-*s %8u\n", w, s.name.c_str(), s.size);

    // Ends without a newline, because the signal sequences add their words to the same line. Each
    // caller must end the line itself.
    auto symbol_line = [](const SymbolInfo &s) {
        // Global binding is the usual case and prints nothing extra; weak is tested next, and what
        // remains counts as local.
        std::printf("  %-30s %s %6u  %s%s", s.name.c_str(), hex8(s.guest_address).c_str(), s.size,
                    s.function ? "function" : "object", s.global ? "" : s.weak ? ", weak" : ", local");
    };
    std::printf("\ncontract symbols\n");
    for (const char *name : kContractSymbols)
        if (auto s = object.symbol(name)) symbol_line(*s), std::printf("\n");
    // This address comes from syscall_address and not from a symbol lookup, so the row stands
    // outside the table above and prints for every object. The blanks take the place of the size
    // column.
    std::printf("  %-30s %s         bound by the host\n", "quarlo_syscall", hex8(object.syscall_address()).c_str());

    // Every signal sequence the object carries, with its words as placed.
    std::printf("\nsignal sequences\n");
    for (const auto &s : signal_sequences(object)) {
        symbol_line(s);
        if (auto words = sequence_words(object, s)) {
            std::printf("  ");
            for (uint32_t w : *words) std::printf(" %u", w);
        } else {
            std::printf("   (words not in the image)");
        }
        std::printf("\n");
    }

    std::printf("\nrelocations applied\n");
    for (const auto &[type, n] : object.relocation_counts()) std::printf("  %-20s %8u\n", type.c_str(), n);
    std::printf("  %-20s %8u\n", "skipped (unloaded)", object.skipped_relocations());
    return 0;
}


// The address stays a number here, where the text output prints hex. Sequences and contract
// symbols share this shape, and info_json adds "words" to it for a sequence.
json symbol_json(const SymbolInfo &s) {
    return {{"name", s.name},         {"address", s.guest_address}, {"size", s.size},     {"function", s.function},
            {"binding", s.global ? "global" : s.weak ? "weak" : "local"}, {"section", s.section}};
}

// Uses put_bytes on a scratch object under the key "v" and keeps just its text form. When that is
// null, or was not set (indexing creates a null), the escaped bytes stand in, so a field comes out
// as a string and not as null.
json text_field(const std::string &v) {
    json j;
    put_bytes(j, "v", Bytes(v.begin(), v.end()));
    return j["v_text"].is_null() ? json(escape_bytes(Bytes(v.begin(), v.end()))) : j["v_text"];
}

json info_json(const std::string &path, const PluginObject &object) {
    const Descriptor &d = object.descriptor();
    json desc = {{"address", d.guest_address}, {"header_word", d.header_word}, {"init", d.init},
                 {"cleanup", d.cleanup},       {"spare_word", d.spare_word},   {"tag_hex", hex_string({d.tag, d.tag + 4}, "")}};
    // The table holds pointers into the object's descriptor to avoid copying the strings. They are
    // valid while object lives, which covers the loop below.
    const std::pair<const char *, const std::string *> texts[] = {
        {"title", &d.title},           {"vendor", &d.vendor},         {"version_major", &d.version_major},
        {"version_minor", &d.version_minor}, {"version_revision", &d.version_revision},
        {"extra_text", &d.extra_text}, {"build_date", &d.build_date}, {"short_name", &d.short_name},
        {"file_name", &d.file_name}};
    for (const auto &[name, value] : texts) desc[name] = text_field(*value);
    json j = {{"file", path}, {"eabi_version", object.eabi_version()}, {"descriptor", desc}};
    j["sections"] = json::array();
    for (const auto &s : object.sections())
        j["sections"].push_back({{"name", s.name},         {"size", s.size},         {"align", s.align},
                                 {"loaded", s.loaded},     {"address", s.guest_address},
                                 {"kind", s.executable ? "code" : s.nobits ? "zeroed" : s.writable ? "data" : "read-only"}});
    j["contract_symbols"] = json::array();
    for (const char *name : kContractSymbols)
        if (auto s = object.symbol(name)) j["contract_symbols"].push_back(symbol_json(*s));
    j["quarlo_syscall"] = object.syscall_address();
    j["sequences"] = json::array();
    for (const auto &s : signal_sequences(object)) {
        json q = symbol_json(s);
        auto words = sequence_words(object, s);
        // Null says that the words are not in the image, while an empty array says that the symbol
        // is too small to hold one.
        q["words"] = words ? json(*words) : json(nullptr);
        j["sequences"].push_back(q);
    }
    j["relocations"] = object.relocation_counts();
    j["skipped_relocations"] = object.skipped_relocations();
    return j;
}

// Options for both info and keywords. CLI11 writes into these fields at parse time, after the
// function that registered them has returned, so each command keeps its own copy in a shared_ptr.
struct InfoFlags {
    std::string plugin;
    bool json = false;
    HostOptions host;
};

// Lists the menu keywords found by menu_keywords. An object without any is a normal result: it
// prints an empty array or one explaining line and still returns kExitOk.
int keywords_text(const std::string &path, const PluginObject &object, const HostOptions &host, bool as_json) {
    const std::vector<MenuKeyword> keywords = menu_keywords(object, host);
    if (keywords.empty()) {
        if (as_json)
            print_json({{"file", path}, {"keywords", json::array()}});
        else
            std::printf("%s: no menu keywords (the object has no keyword table %s)\n", path.c_str(),
                        kKeywordTableSymbol);
        return kExitOk;
    }
    json list = json::array();
    if (!as_json) std::printf("%s: %s\n", path.c_str(), plural(keywords.size(), "menu keyword", "menu keywords").c_str());
    for (const MenuKeyword &k : keywords) {
        // A negative setting marks a keyword that changes nothing. The sign must be tested before
        // the cast, since -1 as size_t would index far outside kSettingNames. The null pointer
        // then drives the null JSON fields and the "changes nothing" row.
        const char *setting = k.setting >= 0 ? kSettingNames[size_t(k.setting)] : nullptr;
        list.push_back({{"position", k.position},
                        {"keyword", k.text},
                        {"setting", setting ? json(setting) : json(nullptr)},
                        {"value", setting ? json(k.value) : json(nullptr)},
                        {"meaning", setting ? json(setting_text(size_t(k.setting), k.value)) : json(nullptr)}});
        if (!as_json) {
            if (setting)
                std::printf("  %2u  %-16s %s  (%s = %d)\n", k.position, k.text.c_str(),
                            setting_text(size_t(k.setting), k.value).c_str(), setting, k.value);
            else
                std::printf("  %2u  %-16s changes nothing\n", k.position, k.text.c_str());
        }
    }
    // The list is complete before it is printed, so JSON mode writes one object; text mode has
    // already printed its rows in the loop.
    if (as_json) print_json({{"file", path}, {"keywords", list}});
    return kExitOk;
}

}  // namespace

Runner add_info(CLI::App &app) {
    auto f = std::make_shared<InfoFlags>();
    app.add_option("PLUGIN", f->plugin, "the plugin object")->required();
    app.add_flag("--json", f->json, "one JSON object on stdout");
    add_engine_option(app, f->host);
    // The lambda holds the shared_ptr by value, which keeps the parsed flags alive until the
    // command runs. The plugin is loaded here and not at registration, because its path is unknown
    // before parsing.
    return [f] {
        PluginObject object = PluginObject::load_file(f->plugin);
        if (f->json) {
            print_json(info_json(f->plugin, object));
            return kExitOk;
        }
        return print_info(f->plugin, object);
    };
}

Runner add_keywords(CLI::App &app) {
    auto f = std::make_shared<InfoFlags>();
    app.add_option("PLUGIN", f->plugin, "the plugin object")->required();
    app.add_flag("--json", f->json, "one JSON object on stdout");
    add_engine_option(app, f->host);
    // The loaded object is a temporary that lives until keywords_text returns, which is long
    // enough because the function keeps no reference to it.
    return [f] { return keywords_text(f->plugin, PluginObject::load_file(f->plugin), f->host, f->json); };
}

}  // namespace scanhost::cli
