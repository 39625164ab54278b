// Where reads come from: arguments, text files of one read per line, JSON
// Lines, barcode images. A line that makes no read becomes a bad read with
// its reason, and the run goes on.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "images/images.h"
#include "common/text.h"

namespace scanhost::cli {

namespace {

// The record's bytes: with two bytes per character the division byte
// follows every character.
Bytes record_bytes(const Bytes &chars, int32_t char_size, uint8_t division) {
    if (char_size != 2) return chars;
    Bytes wide;
    for (uint8_t c : chars) wide.push_back(c), wide.push_back(division);
    return wide;
}

Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// One read in the escape form, or with --hri in the bracketed form.
ReadSpec read_from_text(const std::string &text, std::string label, const ReadForm &form) {
    ReadSpec r;
    r.label = std::move(label);
    r.code_id = form.code_id;
    r.char_size = form.char_size;
    try {
        Bytes chars = unescape(text);
        if (form.hri) chars = hri_to_raw(std::string(chars.begin(), chars.end()));
        r.data = record_bytes(chars, form.char_size, form.division);
    } catch (const std::invalid_argument &e) {
        r.bad = e.what();
    }
    return r;
}

bool skipped_line(const std::string &line) {
    size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

// Reads lines of a file, without the line end (LF or CR LF).
template <class Each> void each_line(std::istream &in, Each &&each) {
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!skipped_line(line)) each(line, number);
    }
}

uint8_t json_code_id(const json &v) {
    if (v.is_number_unsigned() && v.get<unsigned>() <= 255) return uint8_t(v.get<unsigned>());
    if (v.is_string()) return parse_code_id(v.get<std::string>());
    throw std::invalid_argument("code_id must be a character, 0xHH or a number 0 to 255");
}

Bytes hex_bytes_of(const std::string &hex) {
    Bytes out;
    if (hex.size() % 2) throw std::invalid_argument("hex holds an odd number of digits");
    for (size_t i = 0; i < hex.size(); i += 2) {
        size_t used = 0;
        unsigned v = std::stoul(hex.substr(i, 2), &used, 16);
        if (used != 2) throw std::invalid_argument("hex holds a non-hex digit");
        out.push_back(uint8_t(v));
    }
    return out;
}

// One JSON Lines object: the read's own fields over the command's defaults.
ReadSpec read_from_json(const std::string &line, std::string label, const ReadForm &form) {
    static const char *kFields[] = {"data", "hri", "hex", "code_id", "char_size", "division_byte", "menus", "label"};
    ReadSpec r;
    r.label = std::move(label);
    r.code_id = form.code_id;
    r.char_size = form.char_size;
    try {
        const json j = json::parse(line);
        if (!j.is_object()) throw std::invalid_argument("a line must hold one JSON object");
        for (const auto &[key, value] : j.items())
            if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields))
                throw std::invalid_argument("unknown field '" + key + "'");
        const int given = int(j.contains("data")) + int(j.contains("hri")) + int(j.contains("hex"));
        if (given != 1) throw std::invalid_argument("give exactly one of data, hri and hex");
        if (j.contains("label")) r.label += " " + j.at("label").get<std::string>();
        if (j.contains("code_id")) r.code_id = json_code_id(j.at("code_id"));
        if (j.contains("char_size")) {
            r.char_size = j.at("char_size").get<int32_t>();
            if (r.char_size != 1 && r.char_size != 2) throw std::invalid_argument("char_size must be 1 or 2");
        }
        uint8_t division = form.division;
        if (j.contains("division_byte")) {
            if (r.char_size != 2) throw std::invalid_argument("division_byte needs char_size 2");
            Bytes d = hex_bytes_of(j.at("division_byte").get<std::string>());
            if (d.size() != 1) throw std::invalid_argument("division_byte must be one hex byte");
            division = d[0];
        }
        Bytes chars = j.contains("hex")   ? hex_bytes_of(j.at("hex").get<std::string>())
                      : j.contains("hri") ? hri_to_raw(j.at("hri").get<std::string>())
                                          : text_bytes(j.at("data").get<std::string>());
        r.data = record_bytes(chars, r.char_size, division);
        if (j.contains("menus"))
            for (const json &m : j.at("menus")) r.menus.push_back(text_bytes(m.get<std::string>()));
    } catch (const json::exception &e) {
        r.bad = json_error_text(e);
    } catch (const std::exception &e) {
        r.bad = e.what();
    }
    return r;
}

std::vector<ReadSpec> reads_from_stream(std::istream &in, const std::string &name, const ReadFlags &flags,
                                        const ReadForm &form) {
    return flags.jsonl ? reads_from_jsonl(in, name, form) : reads_from_lines(in, name, form);
}

std::vector<ReadSpec> reads_from_file(const std::string &path, const ReadFlags &flags, const ReadForm &form) {
    if (path == "-") return reads_from_stream(std::cin, "stdin", flags, form);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(path + ": cannot be read");
    return reads_from_stream(in, path, flags, form);
}

void append(std::vector<ReadSpec> &to, std::vector<ReadSpec> more) {
    for (ReadSpec &r : more) to.push_back(std::move(r));
}

}  // namespace

std::vector<ReadSpec> reads_from_arguments(const std::vector<std::string> &args, const ReadForm &form) {
    std::vector<ReadSpec> out;
    for (size_t i = 0; i < args.size(); ++i) out.push_back(read_from_text(args[i], "argument " + std::to_string(i + 1), form));
    return out;
}

std::vector<ReadSpec> reads_from_lines(std::istream &in, const std::string &name, const ReadForm &form) {
    std::vector<ReadSpec> out;
    each_line(in, [&](const std::string &line, size_t n) {
        out.push_back(read_from_text(line, name + ":" + std::to_string(n), form));
    });
    return out;
}

std::vector<ReadSpec> reads_from_image_file(const std::string &path, const ReadForm &form,
                                            std::optional<uint8_t> code_id) {
    ImageScan scan = reads_from_image(path, code_id);
    if (!scan.problem.empty()) std::fprintf(stderr, "scanhost: %s: %s\n", path.c_str(), scan.problem.c_str());
    std::vector<ReadSpec> out;
    for (ImageRead &image : scan.reads) {
        ReadSpec r;
        r.label = image.label;
        r.data = record_bytes(image.data, form.char_size, form.division);
        r.code_id = image.code_id;
        r.char_size = form.char_size;
        r.barcode = BarcodeSource{image.symbology, image.symbology_identifier, std::move(image.decoded)};
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<ReadSpec> reads_from_jsonl(std::istream &in, const std::string &name, const ReadForm &form) {
    std::vector<ReadSpec> out;
    each_line(in, [&](const std::string &line, size_t n) {
        out.push_back(read_from_json(line, name + ":" + std::to_string(n), form));
    });
    return out;
}

std::vector<ReadSpec> gather_reads(const ReadFlags &flags, bool data_are_files) {
    const ReadForm form = read_form(flags);
    std::vector<ReadSpec> reads;
    for (size_t i = 0; i < flags.data.size(); ++i) {
        if (flags.data[i] == "-")
            append(reads, reads_from_file("-", flags, form));
        else
            reads.push_back(read_from_text(flags.data[i], "argument " + std::to_string(i + 1), form));
    }
    for (const std::string &path : flags.inputs) append(reads, reads_from_file(path, flags, form));
    const std::optional<uint8_t> code_id =
        flags.code_id.empty() ? std::nullopt : std::optional<uint8_t>(form.code_id);
    for (const std::string &path : flags.images) append(reads, reads_from_image_file(path, form, code_id));
    if (reads.empty() && !data_are_files)
        throw UsageError("no reads: give DATA, --input FILE, --image FILE, or - for standard input");
    return reads;
}

std::vector<Bytes> menu_texts(const ReadFlags &flags) {
    std::vector<Bytes> out;
    for (const std::string &m : flags.menus) {
        try {
            out.push_back(unescape(m));
        } catch (const std::invalid_argument &e) {
            throw UsageError(std::string("--menu: ") + e.what());
        }
    }
    for (const std::string &path : flags.menu_images)
        for (const ReadSpec &r : reads_from_image_file(path, ReadForm{}, std::nullopt)) out.push_back(r.barcode->decoded);
    return out;
}

}  // namespace scanhost::cli
