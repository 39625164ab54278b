// scanhost: try, test and profile a plugin object without the device.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "debug_session.h"
#include "hex.h"
#include "scanhost/barcodes.h"
#include "scanhost/scanhost.h"

using namespace scanhost;

namespace {

// Turns a command line into one of four jobs: describing a plugin object, running it call by call
// in the emulated machine, or drawing labels and menu sheets. main takes off the command word and
// hands the rest to a cmd_ function, whose return value becomes the exit status; bad input travels
// up as exceptions and ends in status 2. A scan converts all its inputs into PendingRead records
// and menu byte strings before the plugin is loaded, then passes each call's report to the
// printing helpers. In JSON mode stdout carries only JSON objects, so other messages go to stderr.
// No state outlives a command.
const char *kUsage =
    "usage: scanhost info PLUGIN\n"
    "       scanhost scan PLUGIN [options] DATA...\n"
    "       scanhost label (--hri TEXT | --data TEXT) [--symbology S] [--gs1-nocheck] -o FILE\n"
    "       scanhost menu-sheet PLUGIN [--dpi N] -o FILE\n"
    "       scanhost --help\n";

// Printed after kUsage, never alone. Backslashes are doubled so that the reader sees \x1d as it
// has to be typed. The defaults quoted here are plain text: a changed default in ScanOptions, such
// as the code id I, has to be changed here too.
const char *kHelp =
    "scanhost loads a plugin object, relocates it and runs its ARM code under\n"
    "ARM926 emulation, serving the firmware's side of the plugin contract.\n"
    "\n"
    "  scanhost info PLUGIN\n"
    "      The descriptor's fields, the sections and their sizes, the contract\n"
    "      symbols found and the relocations by type.\n"
    "\n"
    "  scanhost scan PLUGIN [options] DATA...\n"
    "      Calls init_plugin, then QuarloPluginProcessingBarcode with each menu\n"
    "      text in order, then QuarloPluginDataEdit once per DATA, and last\n"
    "      cleanup_plugin. DATA and menu texts take C escapes: \\x1d (one or two\n"
    "      hex digits), \\t, \\r, \\n, \\0, \\\\.\n"
    "      Options:\n"
    "        --menu TEXT         a menu barcode, before the reads (repeatable)\n"
    "        --code-id C         the reads' code id: a character or 0xHH (default I)\n"
    "        --char-size 1|2     bytes per character (default 1)\n"
    "        --division-byte HH  second byte of every character with --char-size 2\n"
    "                            (hex, default 00)\n"
    "        --hri               DATA is in human-readable form, e.g.\n"
    "                            (01)04912345678904(10)ABC; a GS follows each\n"
    "                            variable-length element that is not the last\n"
    "        --console           show the console text of every call\n"
    "        --flush             at the end, call the object's own fflush(NULL) so\n"
    "                            that the console's buffered rest arrives (the plugin\n"
    "                            itself never flushes; a host convenience)\n"
    "        --json              one JSON object per read on stdout; texts hold one\n"
    "                            code point per byte (U+0000 to U+00FF)\n"
    "        --budget N          instructions allowed per call (default 200000000)\n"
    "        --capacity N        bytes of the record's data buffer (default 8192)\n"
    "        --refuse-registration   answer register_apis with a refusal\n"
    "        --heap-refuse K|all     refuse the K-th host-heap request counted from the\n"
    "                                first read, or every one\n"
    "        --local-heap        answer service 26 so that the local heap serves\n"
    "        --image FILE        every barcode in a PNG or JPEG image is one more read,\n"
    "                            after the DATA reads (repeatable); its code id follows\n"
    "                            the symbology unless --code-id is given\n"
    "        --menu-image FILE   every barcode in the image is a menu text, after the\n"
    "                            --menu texts (repeatable)\n"
    "\n"
    "  scanhost label (--hri TEXT | --data TEXT) [--symbology S] [--gs1-nocheck] -o FILE\n"
    "      A GS1 test label with its human-readable text, made by zint: --hri takes\n"
    "      (01)04912345678904(10)ABC, --data the transmitted element string with C\n"
    "      escapes (\\x1d ends a variable-length element). S: gs1-128 (default),\n"
    "      databar-expanded, databar, datamatrix, qr. --gs1-nocheck lets zint encode\n"
    "      element strings that break GS1 rules. FILE ends in .png, .svg or .pdf.\n"
    "\n"
    "  scanhost menu-sheet PLUGIN [--dpi N] -o FILE\n"
    "      An A4 sheet of the plugin's menu keywords as Code 128 barcodes, grouped\n"
    "      by the setting they change, the start-up values marked (.pdf, .png, .svg;\n"
    "      a PNG has N dots per inch, default 200).\n"
    "\n"
    "Exit status: 0 when every plugin call returned 0, 1 when a call returned\n"
    "another value or was stopped (memory fault, instruction budget), 2 for\n"
    "usage errors and objects that cannot be loaded.\n";

// Carries a mistake in the command line up to main, which prints kUsage below the message. Any
// other exception type gets its message alone, so throw this one only where the usage text would
// help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The separator goes before every byte but the first, so {0x1d, 0x41} gives "1d 41" and an empty
// vector gives an empty string. Pass "" as sep for the unbroken hex of the JSON fields.
std::string hex_bytes(const std::vector<uint8_t> &b, const char *sep = " ") {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", b[i]);
        if (i) out += sep;
        out += buf;
    }
    return out;
}

std::string json_string(const std::string &bytes) {
    std::string out = "\"";
    char buf[8];
    // The loop variable must be unsigned: as a signed char, 0xe9 would be negative, fail the range
    // test below and reach the format as ffffffe9, which does not fit the buffer.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
    }
    return out + "\"";
}
std::string json_string(const std::vector<uint8_t> &b) { return json_string(std::string(b.begin(), b.end())); }

// Gives the suffix with its own leading space and brackets, or nothing when no symbol is near, so
// callers can append it to an address without a test.
std::string symbol_for(const PluginImage &img, uint32_t a) {
    std::string s = img.nearest_symbol(a);
    return s.empty() ? "" : " (" + s + ")";
}

// ---- info ---------------------------------------------------------------------------

int cmd_info(const std::vector<std::string> &args) {
    if (args.size() != 1) throw UsageError("info takes one PLUGIN");
    PluginImage img = PluginImage::load_file(args[0]);
    const Descriptor &d = img.descriptor();
    std::printf("%s: ARM relocatable object, EABI version %u\n\n", args[0].c_str(), img.eabi_version());
    std::printf("descriptor at %s\n", hex8(d.guest_address).c_str());
    auto field = [](const char *name, const std::string &v) {
        std::printf("  %-17s \"%s\"\n", name, escape_bytes({v.begin(), v.end()}).c_str());
    };
    field("title", d.title);
    std::printf("  %-17s %u\n", "header_word", d.header_word);
    std::printf("  %-17s %s%s\n", "init", hex8(d.init).c_str(), symbol_for(img, d.init).c_str());
    std::printf("  %-17s %s%s\n", "cleanup", hex8(d.cleanup).c_str(), symbol_for(img, d.cleanup).c_str());
    std::printf("  %-17s %u\n", "spare_word", d.spare_word);
    // The tag is shown as exactly four raw bytes in hex, since nothing here relies on it being
    // text or having a terminator.
    std::printf("  %-17s %s\n", "tag", hex_bytes({d.tag, d.tag + 4}).c_str());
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
    // Keeps a running maximum capped at 40: the width so far is the lower bound, so names of 5,
    // 12, 60 and 8 characters give 5, 12, 40 and 40. The width never passes 40, which keeps the
    // bounds in the order std::clamp requires.
    for (const auto &s : img.sections()) width = std::clamp(s.name.size(), width, size_t(40));
    const int w = int(width);
    std::printf("\nsections loaded\n  %-*s %8s %6s  %-10s %s\n", w, "name", "size", "align", "address", "kind");
    // Summed in 64 bits so that the total cannot wrap even if the 32-bit section sizes add up to
    // more than 4 GiB.
    uint64_t loaded = 0;
    for (const auto &s : img.sections())
        if (s.loaded) {
            loaded += s.size;
            // The order of the tests decides the kind: an executable section is "code" even if it
            // is also writable, and a section without file contents is "zeroed" before its
            // writability is looked at.
            std::printf("  %-*s %8u %6u  %s %s\n", w, s.name.c_str(), s.size, s.align, hex8(s.guest_address).c_str(),
                        s.executable ? "code" : s.nobits ? "zeroed" : s.writable ? "data" : "read-only");
        }
    std::printf("  %-*s %8llu\n", w, "total", (unsigned long long)loaded);
    std::printf("\nsections not loaded\n");
    // Empty sections and those whose name starts with ".rel" are left out; rfind with position 0
    // matches only at the start of the name. Relocations have their own table further down.
    for (const auto &s : img.sections())
        if (!s.loaded && s.size && s.name.rfind(".rel", 0) != 0) std::printf("  %-*s %8u\n", w, s.name.c_str(), s.size);

    // Sets the order of the printed rows. A name the object lacks is passed over without a
    // message, so an absent row means that the symbol was not found.
    static const char *contract[] = {"_this_plugin", "init_plugin", "cleanup_plugin", "QuarloPluginDataEdit",
                                     "QuarloPluginProcessingBarcode", "QuarloPluginGetVersion",
                                     "QuarloPluginReserved", "apis", "register_apis", "beep_led_io",
                                     "quarlo_malloc", "quarlo_calloc", "quarlo_free", "quarlo_realloc",
                                     "_write_r", "_sbrk_r", "_quarlover_r", "_fstat_r", "isatty", "fflush"};
    // Leaves the line open, because the signal sequences add their words to the same row; the
    // caller must print the line end.
    auto symbol_line = [](const SymbolInfo &s) {
        std::printf("  %-30s %s %6u  %s%s", s.name.c_str(), hex8(s.guest_address).c_str(), s.size,
                    s.function ? "function" : "object", s.global ? "" : s.weak ? ", weak" : ", local");
    };
    std::printf("\ncontract symbols\n");
    for (const char *name : contract)
        if (auto s = img.symbol(name)) symbol_line(*s), std::printf("\n");
    std::printf("  %-30s %s         bound by the host\n", "quarlo_syscall", hex8(img.syscall_address()).c_str());

    // Every signal sequence the object carries, with its words as placed.
    std::printf("\nsignal sequences\n");
    // Sequences are recognised by name alone: a defined symbol that is not a function and has at
    // least one character before this suffix. The length test also keeps the compare position
    // below from going negative.
    const std::string suffix = "BeepSeq";
    std::vector<SymbolInfo> sequences;
    for (const auto &s : img.symbols())
        if (s.defined && !s.function && s.name.size() > suffix.size() &&
            s.name.compare(s.name.size() - suffix.size(), suffix.size(), suffix) == 0)
            sequences.push_back(s);
    // Sorted by address so that the rows follow the layout in guest memory rather than the order
    // of the symbol table.
    std::sort(sequences.begin(), sequences.end(),
              [](const auto &a, const auto &b) { return a.guest_address < b.guest_address; });
    for (const auto &s : sequences) {
        symbol_line(s);
        try {
            // The size is rounded down to whole words, so a 14-byte object yields 12 bytes and
            // three words. That keeps b[i + 3] inside the vector. The words are put together low
            // byte first: 10 27 00 00 prints as 10000.
            std::vector<uint8_t> b = img.bytes(s.guest_address, s.size & ~3u);
            std::printf("  ");
            for (size_t i = 0; i < b.size(); i += 4)
                std::printf(" %u", unsigned(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24));
        } catch (const std::out_of_range &) {
            // A sequence whose bytes cannot be fetched only loses its words; the row is still
            // completed and the remaining ones follow.
            std::printf("   (words not in the image)");
        }
        std::printf("\n");
    }

    std::printf("\nrelocations applied\n");
    for (const auto &[type, n] : img.relocation_counts()) std::printf("  %-20s %8u\n", type.c_str(), n);
    std::printf("  %-20s %8u\n", "skipped (unloaded)", img.skipped_relocations());
    return 0;
}

// ---- scan ---------------------------------------------------------------------------

struct ScanOptions {
    std::string plugin;
    std::vector<std::string> menus, data, images, menu_images;
    // Applies to typed DATA. Images use it only when code_id_given is set, which is why an
    // explicit "--code-id I" has to be told apart from this default.
    uint8_t code_id = 'I';
    bool code_id_given = false;
    int char_size = 1;
    uint8_t division = 0;
    bool hri = false, console = false, json = false, flush = false;
    // Handed to the Machine when it is built, so every field must be final by then. The refusal
    // below is kept apart because it takes effect later, after the menus.
    HostOptions host;
    HeapRefusal refusal;
    DebugOptions debug;
};

// Converts the whole of v or throws, naming the option. With base 0 the prefix decides: "0x10" is
// 16, "010" is octal 8 and "10" is ten. Callers narrow the result with a cast, so max must fit
// their target type.
unsigned long parse_number(const std::string &opt, const std::string &v, unsigned long max, int base = 0) {
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    unsigned long n = std::strtoul(v.c_str(), &end, base);
    // An empty text has to be tested for itself, since strtoul reads it as 0 with nothing left
    // over. The minus sign is refused because strtoul would negate and wrap: "-1" would come back
    // as the largest unsigned long.
    if (v.empty() || *end || errno || n > max || v[0] == '-') throw UsageError(opt + ": bad number '" + v + "'");
    return n;
}

ScanOptions parse_scan(const std::vector<std::string> &args) {
    ScanOptions o;
    // Moves the loop's own index on to the value, so the value is not parsed again as an option.
    // It takes whatever comes next, even text that starts with "--". The returned reference points
    // into args and stays valid as long as args does.
    auto value = [&](size_t &i) -> const std::string & {
        if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
        return args[++i];
    };
    std::vector<std::string> positional;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Only a double dash marks an option, so DATA such as "-5" needs no special care. DATA
        // that starts with "--" must come after a lone "--"; from there on everything is
        // positional, a second "--" included.
        if (options_done || a.size() < 2 || a[0] != '-' || a[1] != '-') {
            positional.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--menu") {
            o.menus.push_back(value(i));
        } else if (a == "--code-id") {
            const std::string &v = value(i);
            // A single character stands for itself, so "5" means the character 0x35 and not the
            // number 5. A number needs the 0x prefix and at least one digit: "0x49" gives the same
            // id as "I".
            if (v.size() == 1)
                o.code_id = uint8_t(v[0]);
            else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
                o.code_id = uint8_t(parse_number(a, v, 255));
            else
                throw UsageError("--code-id takes one character or 0xHH, not '" + v + "'");
            o.code_id_given = true;
        } else if (a == "--image") {
            o.images.push_back(value(i));
        } else if (a == "--menu-image") {
            o.menu_images.push_back(value(i));
        } else if (a == "--char-size") {
            const std::string &v = value(i);
            if (v != "1" && v != "2") throw UsageError("--char-size takes 1 or 2");
            o.char_size = v[0] - '0';
        } else if (a == "--division-byte") {
            std::string v = value(i);
            // The prefix is dropped before the length is checked, so "1d", "1D" and "0x1d" all
            // give 29. Base 16 is passed below because these digits are hex even without a prefix.
            if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v = v.substr(2);
            if (v.empty() || v.size() > 2) throw UsageError("--division-byte takes a hex byte");
            o.division = uint8_t(parse_number(a, v, 255, 16));
        } else if (a == "--hri") {
            o.hri = true;
        } else if (a == "--console") {
            o.console = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--flush") {
            o.flush = true;
        } else if (a == "--budget") {
            // The limit is the largest unsigned long, so only a number that strtoul itself cannot
            // hold is refused.
            o.host.instruction_budget = parse_number(a, value(i), ~0ul);
        } else if (a == "--capacity") {
            // At most 4194304 bytes (1 << 22), which also makes the narrowing to 32 bits lossless.
            o.host.record_capacity = uint32_t(parse_number(a, value(i), 1u << 22));
        } else if (a == "--refuse-registration") {
            o.host.accept_registration = false;
        } else if (a == "--heap-refuse") {
            const std::string &v = value(i);
            if (v == "all")
                o.refusal.every = true;
            else
                o.refusal.nth = unsigned(parse_number(a, v, 1u << 30));
        } else if (a == "--local-heap") {
            o.host.heap_selection = 0;
        // ---- debug hook point: GDB stub, coverage, profiles (debug_session.h) ----
        } else if (a == "--gdb") {
            o.debug.gdb_port = uint16_t(parse_number(a, value(i), 65535));
        } else if (a == "--coverage") {
            o.debug.coverage = value(i);
        } else if (a == "--profile") {
            o.debug.profile = value(i);
        } else if (a == "--debug-object") {
            o.debug.debug_object = value(i);
        } else {
            throw UsageError("unknown option " + a);
        }
    }
    // Options may stand anywhere among the positional arguments: the first one left is the plugin
    // and the others are DATA in the order typed. DATA may be absent, as reads can come from
    // images or a run can consist of menus alone.
    if (positional.empty()) throw UsageError("scan needs a PLUGIN");
    o.plugin = positional[0];
    o.data.assign(positional.begin() + 1, positional.end());
    return o;
}

void print_console(const std::string &text, const char *indent) {
    if (text.empty()) {
        std::printf("%s(nothing arrived)\n", indent);
        return;
    }
    // Prints one row per line of text. "ab\ncd" gives "ab" and then "cd" marked as having no line
    // end; "ab\n" gives one row, because the loop stops once start reaches the end.
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        std::printf("%s| %s%s\n", indent, escape_bytes({line.begin(), line.end()}).c_str(),
                    nl == std::string::npos ? "  (no line end)" : "");
        // With no further line end, end is the text's size, so this steps past it and finishes the
        // loop.
        start = end + 1;
    }
}

std::string sequences_text(const CallReport &r) {
    if (r.sequences.empty()) return "(none)";
    std::string s;
    for (const auto &q : r.sequences) s += (s.empty() ? "" : ", ") + q.name;
    return s;
}

// Decides the exit status for init, menu and read calls. The fault is tested as well as the return
// value, so a stopped call counts as failed whatever ret holds.
bool failed(const CallReport &r) { return r.fault || r.ret != 0; }

// In JSON mode a fault goes to stderr and nothing else is printed; a non-zero return then shows
// only in the exit status. In text mode the console is shown even for a stopped call, since what
// arrived before the stop may explain it.
void print_call_line(const std::string &what, const CallReport &r, const ScanOptions &o) {
    if (o.json) {
        if (r.fault) std::fprintf(stderr, "scanhost: %s: %s\n", what.c_str(), r.fault->message.c_str());
        return;
    }
    if (r.fault)
        std::printf("%-34s stopped: %s\n", what.c_str(), r.fault->message.c_str());
    else
        std::printf("%-34s -> %d   (instructions %llu, sequences %s)\n", what.c_str(), r.ret,
                    (unsigned long long)r.instructions, sequences_text(r).c_str());
    if (o.console) print_console(r.console, "    ");
}

// The characters of a record: the first byte of every char_size bytes.
std::vector<uint8_t> characters(const std::vector<uint8_t> &data, int char_size) {
    // With two bytes per character, 41 00 42 00 gives 41 42. A single byte left at the end still
    // counts as a character. char_size must not be 0 or the loop would not advance; parse_scan
    // admits only 1 and 2.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size(); i += size_t(char_size)) out.push_back(data[i]);
    return out;
}

// Hex of a record, one group per character.
std::string record_hex(const std::vector<uint8_t> &data, int char_size) {
    if (data.empty()) return "(empty)";
    std::string out;
    for (size_t i = 0; i < data.size(); i += size_t(char_size)) {
        // The end is held to the data's size, so a record that stops in mid-character prints a
        // short last group: 41 00 42 with two bytes each becomes "4100 42".
        auto end = data.begin() + std::min(data.size(), i + size_t(char_size));
        out += (i ? " " : "") + hex_bytes({data.begin() + i, end}, "");
    }
    return out;
}

// A read to run: typed DATA, or a barcode decoded from an image.
struct PendingRead {
    // The bytes as the plugin gets them, already converted and widened with the division byte. The
    // text the user typed, or the image's label, is kept in given for display.
    std::vector<uint8_t> data;
    uint8_t code_id = 'I';
    std::string given;
    std::optional<ImageRead> image;
};

// Returns a fragment that starts with a comma, to be inserted after the first member of the read's
// object. For typed DATA it is empty, so those objects lack the image members altogether.
std::string json_image(const std::optional<ImageRead> &image) {
    if (!image) return "";
    return ",\"source\":" + json_string(image->label) + ",\"symbology\":" + json_string(image->symbology) +
           ",\"symbology_identifier\":" + json_string(image->symbology_identifier) + ",\"decoded_hex\":\"" +
           hex_bytes(image->decoded, "") + "\",\"decoded_text\":" + json_string(image->decoded);
}

std::string json_read(unsigned n, const PendingRead &p, const ScanOptions &o, const ReadReport &r) {
    const std::vector<uint8_t> &data = p.data;
    std::ostringstream js;
    // The code id is cast to int because a uint8_t would go into the stream as a character: 'I'
    // has to appear as 73. input_hex shows the widened bytes, division bytes included.
    js << "{\"read\":" << n << json_image(p.image) << ",\"input_hex\":\"" << hex_bytes(data, "")
       << "\",\"code_id\":" << int(p.code_id)
       << ",\"char_size\":" << o.char_size << ",\"return\":" << r.ret << ",\"char_count\":" << r.char_count
       << ",\"result_hex\":\"" << hex_bytes(r.data, "") << "\",\"result_text\":" << json_string(r.data)
       << ",\"changed\":" << (r.record_changed ? "true" : "false") << ",\"sequences\":[";
    for (size_t i = 0; i < r.sequences.size(); ++i) js << (i ? "," : "") << json_string(r.sequences[i].name);
    // The heap's lists are reduced to their sizes here, and fault is either a message string or a
    // bare null. The caller adds the line end that separates one object from the next.
    js << "],\"console\":" << json_string(r.console) << ",\"heap\":{\"taken\":" << r.heap.taken
       << ",\"released\":" << r.heap.released << ",\"refused\":" << r.heap.refused
       << ",\"peak_bytes\":" << r.heap.peak_bytes << ",\"unreleased\":" << r.heap.unreleased.size()
       << ",\"sbrk\":" << r.heap.sbrk_total << ",\"bad_releases\":" << r.heap.bad_releases.size()
       << ",\"written_after_release\":" << r.heap.written_after_release.size()
       << ",\"written_past_end\":" << r.heap.written_past_end.size() << "},\"instructions\":" << r.instructions
       << ",\"peak_stack\":" << r.peak_stack << ",\"fault\":"
       << (r.fault ? json_string(r.fault->message) : std::string("null")) << "}";
    return js.str();
}

void print_read(unsigned n, const PendingRead &p, const ScanOptions &o, const ReadReport &r) {
    const std::vector<uint8_t> &data = p.data;
    // A printable id is shown as a quoted character and any other as hex, so that a control byte
    // never reaches the terminal.
    std::string code_id = (p.code_id >= 0x20 && p.code_id < 0x7f) ? "'" + std::string(1, char(p.code_id)) + "'"
                                                                   : hex8(p.code_id);
    std::printf("\nread %u: \"%s\"  (%zu characters, code id %s", n, escape_bytes(characters(data, o.char_size)).c_str(),
                data.size() / size_t(o.char_size), code_id.c_str());
    if (o.char_size == 2) std::printf(", 2 bytes each, division byte %02x", o.division);
    std::printf(")\n");
    if (p.image) {
        std::printf("  %-13s %s\n", "image", p.image->label.c_str());
        std::printf("  %-13s %s  %s\n", "symbology", p.image->symbology.c_str(),
                    p.image->symbology_identifier.c_str());
        std::printf("  %-13s \"%s\"\n", "decoded", escape_bytes(p.image->decoded).c_str());
    } else if (o.hri) {
        std::printf("  %-13s %s\n", "hri", p.given.c_str());
    }
    if (r.fault) std::printf("  %-13s %s\n", "STOPPED", r.fault->message.c_str());
    std::printf("  %-13s %d\n", "return", r.ret);
    std::printf("  %-13s \"%s\"%s\n", "result", escape_bytes(characters(r.data, o.char_size)).c_str(),
                r.record_changed ? "" : "  (unchanged)");
    std::printf("  %-13s %s\n", "hex", record_hex(r.data, o.char_size).c_str());
    std::printf("  %-13s %d\n", "char_count", r.char_count);
    std::printf("  %-13s %s\n", "sequences", sequences_text(r).c_str());
    std::printf("  %-13s taken %u, released %u, refused %u, peak %llu bytes, unreleased %zu\n", "heap", r.heap.taken,
                r.heap.released, r.heap.refused, (unsigned long long)r.heap.peak_bytes, r.heap.unreleased.size());
    // The table lets the three kinds of misuse share one loop; a kind with a count of zero prints
    // no row, so a run without misuse shows none of them.
    const struct {
        const char *what;
        size_t count;
    } misuse[] = {{"bad releases", r.heap.bad_releases.size()},
                  {"blocks written after release", r.heap.written_after_release.size()},
                  {"blocks written past their end", r.heap.written_past_end.size()}};
    for (const auto &m : misuse)
        if (m.count) std::printf("  %-13s %zu %s\n", "HEAP MISUSE", m.count, m.what);
    std::printf("  %-13s %llu   (peak stack %u bytes)\n", "instructions", (unsigned long long)r.instructions,
                r.peak_stack);
    if (!r.unserved.empty()) {
        std::printf("  %-13s", "unserved");
        for (const auto &u : r.unserved) std::printf(" %u", u.service);
        std::printf("\n");
    }
    if (o.console) {
        std::printf("  console\n");
        print_console(r.console, "    ");
    }
}

int cmd_scan(const std::vector<std::string> &args) {
    ScanOptions o = parse_scan(args);
    // Bad escapes or a bad human-readable text come out of the converters as
    // std::invalid_argument. Rethrowing them as UsageError gets the usage text printed below the
    // message.
    auto usage_on_bad_text = [](auto &&convert) {
        try {
            return convert();
        } catch (const std::invalid_argument &e) {
            throw UsageError(e.what());
        }
    };
    std::vector<PendingRead> reads;
    // Brings raw bytes into record form and checks that they fit. With --char-size 2 and division
    // byte 00, "AB" becomes 41 00 42 00. Both typed and image reads must pass through here; menu
    // texts do not.
    auto widen = [&](std::vector<uint8_t> raw) {
        if (o.char_size == 2) {
            std::vector<uint8_t> wide;
            for (uint8_t b : raw) wide.push_back(b), wide.push_back(o.division);
            raw = wide;
        }
        // Checked after widening, because the capacity is in bytes: 5000 characters fit the
        // default 8192 with one byte each, but need 10000 with two.
        if (raw.size() > o.host.record_capacity)
            throw UsageError("a read of " + std::to_string(raw.size()) + " bytes exceeds the record capacity");
        return raw;
    };
    for (const auto &d : o.data) {
        // Escapes are resolved first, so they also work inside a human-readable text, which is
        // then turned into the raw element string.
        std::vector<uint8_t> raw = usage_on_bad_text([&] {
            std::vector<uint8_t> b = unescape(d);
            return o.hri ? hri_to_raw(std::string(b.begin(), b.end())) : b;
        });
        reads.push_back({widen(raw), o.code_id, d, std::nullopt});
    }
    // Images that give no read say so and the run goes on.
    auto image_reads = [&](const std::string &file, std::optional<uint8_t> code_id) {
        ImageScan scan = reads_from_image(file, code_id);
        if (!scan.problem.empty()) std::fprintf(stderr, "scanhost: %s: %s\n", file.c_str(), scan.problem.c_str());
        return scan.reads;
    };
    // Without an explicit --code-id an empty optional is passed, which leaves the id to the image
    // reader. The members of a braced list are initialised from left to right, so data, code_id
    // and label are taken from r before the last member moves it away.
    for (const auto &file : o.images)
        for (ImageRead &r : image_reads(file, o.code_id_given ? std::optional<uint8_t>(o.code_id) : std::nullopt))
            reads.push_back({widen(r.data), r.code_id, r.label, std::move(r)});
    std::vector<std::vector<uint8_t>> menus;
    for (const auto &m : o.menus) menus.push_back(usage_on_bad_text([&] { return unescape(m); }));
    // Menus take the decoded bytes, while reads take r.data. Like typed menus they are neither
    // widened nor checked against the record capacity.
    for (const auto &file : o.menu_images)
        for (const ImageRead &r : image_reads(file, std::nullopt)) menus.push_back(r.decoded);

    PluginImage img = PluginImage::load_file(o.plugin);
    // ---- debug hook point: the tools need the instrumented engine ----
    if (o.debug.any()) o.host.engine = Engine::Unicorn;
    // Built from o.host, so the engine has to be chosen before this line. The debug tools are
    // attached next, ahead of m.init, so that they are in place for the plugin's first call.
    Machine m(img, o.host);
    DebugSession debug(o.debug, o.plugin, img);
    debug.attach(m);
    // The arguments joined with plain spaces and no quoting, passed to debug.finish as a
    // description of the run. It is not meant to be split into arguments again.
    std::string command = "scanhost scan";
    for (const auto &a : args) command += " " + a;
    int status = 0;
    const Descriptor &d = img.descriptor();
    if (!o.json)
        std::printf("%s: \"%s\" %s %s.%s.%s\n\n", o.plugin.c_str(), d.title.c_str(), d.short_name.c_str(),
                    d.version_major.c_str(), d.version_minor.c_str(), d.version_revision.c_str());

    CallReport init = m.init();
    print_call_line("init_plugin", init, o);
    if (failed(init)) status = 1;
    // Without an entry table the menu and read calls have no target, so the run ends with status 1
    // even if init returned 0. debug.finish is called on this way out too, but cleanup is not.
    if (!m.registered()) {
        std::fprintf(stderr, "scanhost: %s registered no entry table; nothing more to call\n", o.plugin.c_str());
        debug.finish(1, command);
        return 1;
    }
    // A failed menu sets the status but does not stop the run: the later menus and all reads still
    // go ahead. The same holds for a failed read.
    for (const auto &menu : menus) {
        CallReport r = m.processing_barcode(menu, int32_t(menu.size()));
        print_call_line("menu \"" + escape_bytes(menu) + "\"", r, o);
        if (failed(r)) status = 1;
    }
    // Set only now, so that requests made during init and the menus are not counted: with
    // --heap-refuse 1 the first request of the first read is the one refused.
    m.set_heap_refusal(o.refusal);
    for (size_t i = 0; i < reads.size(); ++i) {
        ReadReport r = m.data_edit(reads[i].data, o.char_size, reads[i].code_id);
        if (failed(r)) status = 1;
        if (o.json)
            std::printf("%s\n", json_read(unsigned(i + 1), reads[i], o, r).c_str());
        else
            print_read(unsigned(i + 1), reads[i], o, r);
    }
    if (o.flush) {
        // Comes before cleanup, while the plugin is still set up. An empty result means that the
        // object has no fflush; that is reported on stderr and leaves the exit status as it was.
        auto r = m.flush_console();
        if (!r) {
            std::fprintf(stderr, "scanhost: the object has no fflush; nothing to flush\n");
        } else if (o.json) {
            std::printf("{\"flush\":true,\"console\":%s}\n", json_string(r->console).c_str());
        } else {
            std::printf("\nflush (the object's own fflush):\n");
            print_console(r->console, "    ");
        }
    } else if (o.console && !o.json) {
        std::printf("\n(the console's rest is still in the plugin's stdout buffer; --flush shows it)\n");
    }
    // cleanup_plugin returns nothing: only a fault counts.
    CallReport cleanup = m.cleanup();
    if (cleanup.fault) {
        status = 1;
        if (o.json)
            std::fprintf(stderr, "scanhost: cleanup_plugin: %s\n", cleanup.fault->message.c_str());
        else
            std::printf("\n%-34s stopped: %s\n", "cleanup_plugin", cleanup.fault->message.c_str());
    } else if (!o.json) {
        std::printf("\n%-34s done   (instructions %llu)\n", "cleanup_plugin",
                    (unsigned long long)cleanup.instructions);
    }
    // Pushes the report out before debug.finish runs, so that anything finish writes comes after
    // it.
    std::fflush(stdout);
    debug.finish(status, command);
    return status;
}

// ---- label, menu-sheet ------------------------------------------------------------------

// Takes "-o FILE" (or "--output FILE") out of args.
std::string output_option(std::vector<std::string> &args) {
    // Handles the first match and returns at once, so erasing inside the loop is harmless. A
    // second -o stays in args and is turned down by the caller's own checks.
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "-o" || args[i] == "--output") {
            if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a FILE");
            // Copied before the erase, which shifts the later elements and would leave a reference
            // naming something else.
            std::string file = args[i + 1];
            args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
            return file;
        }
    throw UsageError("-o FILE is missing");
}

int cmd_label(std::vector<std::string> args) {
    // Must run before the loop below, which rejects every word it does not know, -o included. args
    // is passed by value because this call shortens it.
    const std::string out = output_option(args);
    LabelOptions options;
    std::optional<std::string> hri, data;
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
            return args[++i];
        };
        if (args[i] == "--hri") hri = value();
        else if (args[i] == "--data") data = value();
        else if (args[i] == "--symbology") options.symbology = label_symbology(value());
        else if (args[i] == "--gs1-nocheck") options.gs1_nocheck = true;
        else throw UsageError("label: unexpected '" + args[i] + "'");
    }
    // Exactly one must be given: both or neither is an error. The test asks whether the option was
    // present, not whether its text is empty, so an empty TEXT passes here.
    if (bool(hri) == bool(data)) throw UsageError("label takes one of --hri TEXT and --data TEXT");
    if (hri)
        render_label(*hri, out, options);
    else
        render_label_raw(unescape(*data), out, options);
    return 0;
}

int cmd_menu_sheet(std::vector<std::string> args) {
    const std::string out = output_option(args);
    MenuSheetOptions options;
    auto dpi = std::find(args.begin(), args.end(), "--dpi");
    if (dpi != args.end()) {
        if (dpi + 1 == args.end()) throw UsageError("--dpi needs a number");
        // parse_number enforces the upper limit of 1200 and the next line the lower one of 50.
        // Taking the number away together with --dpi leaves just the PLUGIN for the count check
        // further down.
        options.png_dpi = double(parse_number("--dpi", *(dpi + 1), 1200));
        if (options.png_dpi < 50) throw UsageError("--dpi takes 50 to 1200");
        args.erase(dpi, dpi + 2);
    }
    if (args.size() != 1) throw UsageError("menu-sheet takes one PLUGIN");
    render_menu_sheet(PluginImage::load_file(args[0]), out, options);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) throw UsageError("no command");
        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        std::string cmd = args[0];
        args.erase(args.begin());
        // Looks through all arguments before any command runs, so asking for help wins over
        // missing or wrong ones: "scan --help" prints the text instead of complaining about the
        // PLUGIN.
        for (const auto &a : args)
            if (a == "--help" || a == "-h") {
                std::fputs(kUsage, stdout);
                std::fputs("\n", stdout);
                std::fputs(kHelp, stdout);
                return 0;
            }
        if (cmd == "info") return cmd_info(args);
        if (cmd == "scan") return cmd_scan(args);
        if (cmd == "label") return cmd_label(args);
        if (cmd == "menu-sheet") return cmd_menu_sheet(args);
        throw UsageError("unknown command '" + cmd + "'");
    } catch (const UsageError &e) {
        // This handler has to stand before the one for std::exception, which would also match a
        // UsageError and leave out the usage text.
        std::fprintf(stderr, "scanhost: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const LoadError &e) {
        std::fprintf(stderr, "scanhost: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        // Catches what the commands let through, such as a failure while drawing a label. It
        // returns 2 like the other handlers, which keeps 1 for runs whose plugin calls went wrong.
        std::fprintf(stderr, "scanhost: %s\n", e.what());
        return 2;
    }
}
