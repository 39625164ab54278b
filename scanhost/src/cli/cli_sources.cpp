// Where reads come from: arguments, text files of one read per line, JSON
// Lines, barcode images. A line that makes no read becomes a bad read with
// its reason, and the run goes on; so does an input that cannot be read.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "cli/cli.h"
#include "images/images.h"
#include "common/text.h"
#include "gs1rules/digital_link.h"

namespace scanhost::cli {

namespace {

// The record's bytes: with two bytes per character the division byte
// follows every character.
Bytes record_bytes(Bytes chars, int32_t char_size, uint8_t division) {
    if (char_size != 2) return chars;
    Bytes wide;
    wide.reserve(chars.size() * 2);
    for (uint8_t c : chars) wide.push_back(c), wide.push_back(division);
    return wide;
}

Bytes text_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A GS1 Digital Link URI as its element string, kept in both forms.
Bytes digital_link_read(const std::string &uri, ReadSpec &r) {
    r.digital_link = uri;
    r.hri = gs1rules::hri_text(gs1rules::digital_link_elements(uri));
    return hri_to_raw(r.hri);
}

// One read in the escape form, or with --hri in the bracketed form.
ReadSpec read_from_text(const std::string &text, std::string label, const ReadForm &form) {
    ReadSpec r;
    r.label = std::move(label);
    r.code_id = form.code_id;
    r.char_size = form.char_size;
    try {
        Bytes chars = form.uri ? digital_link_read(text, r) : form.hri ? hri_to_raw(text) : unescape(text);
        if (form.hri) r.hri = text;
        r.data = record_bytes(std::move(chars), form.char_size, form.division);
    } catch (const std::invalid_argument &e) {
        r.bad = e.what();
    }
    return r;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A line as getline gives it, without the line end (LF or CR LF) and without
// a byte order mark at the very start; nullopt for a line that is skipped.
std::optional<std::string_view> clean_line(std::string_view line, size_t number) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') return std::nullopt;
    return line;
}

// getline's buffer.
struct LineBuffer {
    char *data = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    ~LineBuffer() { std::free(data); }
    ssize_t next(std::FILE *in) { return getline(&data, &capacity, in); }
};

// Reads the lines of a file that are not skipped. Returns the error number
// of a failed read, or 0.
template <class Each> int each_line(std::FILE *in, Each &&each) {
    LineBuffer buffer;
    std::string line;
    ssize_t got;
    for (size_t number = 1; (got = buffer.next(in)) >= 0; ++number)
        if (auto clean = clean_line(std::string_view(buffer.data, size_t(got)), number))
            each(line.assign(*clean), number);
    return std::ferror(in) ? errno : 0;
}

// Why a field of a JSON line makes no read: "code_id: must be ...".
[[noreturn]] void bad_field(const char *field, const char *must) {
    throw std::invalid_argument(std::string(field) + ": " + must);
}

const std::string &string_field(const json &j, const char *field) {
    const json &v = j.at(field);
    if (!v.is_string()) bad_field(field, "must be a string");
    return v.get_ref<const std::string &>();
}

// Pairs of hex digits, digit by digit; nullopt for anything else.
std::optional<Bytes> hex_pairs(const std::string &hex) {
    if (hex.size() % 2) return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(uint8_t(high * 16 + low));
    }
    return out;
}

// One character, 0xHH, or a whole number 0 to 255.
uint8_t json_code_id(const json &v) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= 255) return uint8_t(v.get<uint64_t>());
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    if (s.size() == 1) return uint8_t(s[0]);
    const bool hex_form = s.size() == 4 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (std::optional<Bytes> b = hex_form ? hex_pairs(s.substr(2)) : std::nullopt) return (*b)[0];
    bad_field("code_id", "must be a character, 0xHH or a whole number 0 to 255");
}

int32_t json_char_size(const json &v) {
    if (!v.is_number_unsigned() || (v.get<uint64_t>() != 1 && v.get<uint64_t>() != 2))
        bad_field("char_size", "must be 1 or 2");
    return int32_t(v.get<uint64_t>());
}

uint8_t json_division_byte(const json &j, int32_t char_size) {
    if (char_size != 2) bad_field("division_byte", "needs char_size 2");
    std::optional<Bytes> b = hex_pairs(string_field(j, "division_byte"));
    if (!b || b->size() != 1) bad_field("division_byte", "must be one byte in two hex digits");
    return (*b)[0];
}

// The characters of the one of data, hri and hex that the line gives.
Bytes json_characters(const json &j, ReadSpec &r) {
    if (j.contains("hex")) {
        std::optional<Bytes> b = hex_pairs(string_field(j, "hex"));
        if (!b) bad_field("hex", "must be pairs of hex digits");
        return *b;
    }
    if (j.contains("digital_link")) {
        const std::string &uri = string_field(j, "digital_link");
        try {
            return digital_link_read(uri, r);
        } catch (const std::invalid_argument &e) {
            bad_field("digital_link", e.what());
        }
    }
    if (!j.contains("hri")) return text_bytes(string_field(j, "data"));
    const std::string &hri = string_field(j, "hri");
    try {
        r.hri = hri;
        return hri_to_raw(hri);
    } catch (const std::invalid_argument &e) {
        bad_field("hri", e.what());
    }
}

std::vector<Bytes> json_menus(const json &v) {
    std::vector<Bytes> out;
    if (v.is_array())
        for (const json &m : v)
            if (m.is_string()) out.push_back(text_bytes(m.get<std::string>()));
    if (!v.is_array() || out.size() != v.size()) bad_field("menus", "must be a list of strings");
    return out;
}

// One JSON Lines object: the read's own fields over the command's defaults.
ReadSpec read_from_json(const std::string &line, std::string label, const ReadForm &form) {
    static const char *kFields[] = {"data", "hri", "hex", "digital_link", "code_id", "char_size", "division_byte", "menus", "label"};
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
        const int given = int(j.contains("data")) + int(j.contains("hri")) + int(j.contains("hex")) +
                          int(j.contains("digital_link"));
        if (given != 1) throw std::invalid_argument("give exactly one of data, hri, hex and digital_link");
        if (j.contains("label")) r.label += " " + string_field(j, "label");
        if (j.contains("code_id")) r.code_id = json_code_id(j.at("code_id"));
        if (j.contains("char_size")) r.char_size = json_char_size(j.at("char_size"));
        const uint8_t division = j.contains("division_byte") ? json_division_byte(j, r.char_size) : form.division;
        r.data = record_bytes(json_characters(j, r), r.char_size, division);
        if (j.contains("menus")) r.menus = json_menus(j.at("menus"));
    } catch (const json::exception &e) {  // a line that is no JSON
        r.bad = json_error_text(e);
    } catch (const std::exception &e) {
        r.bad = e.what();
    }
    return r;
}

// The reads of a file or stream, one a line; a read error records the
// input as not read, after the reads of the lines before it.
using LineRead = ReadSpec (*)(const std::string &line, std::string label, const ReadForm &form);
std::vector<ReadSpec> reads_from_stream(std::FILE *in, const std::string &name, LineRead read_from_line,
                                        const ReadForm &form, UnreadInputs &unread) {
    std::vector<ReadSpec> out;
    const int error = each_line(in, [&](const std::string &line, size_t n) {
        out.push_back(read_from_line(line, name + ":" + std::to_string(n), form));
    });
    if (error) unread.add(name, std::strerror(error));
    return out;
}

// A named input opened to read; nullptr, and in `why` the reason, when it
// cannot be opened or is a directory.
std::FILE *open_input(const std::string &path, std::string &why) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    struct stat st {};
    const int error = !f ? errno : fstat(fileno(f), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (!error) return f;
    if (f) std::fclose(f);
    why = std::strerror(error);
    return nullptr;
}

// The reads of an image file; the file is recorded in `unread` (its line
// added to `said`) when it cannot be opened or gives no barcode.
std::vector<ReadSpec> image_reads(const std::string &path, const ReadForm &form, std::optional<uint8_t> code_id,
                                  UnreadInputs &unread, std::string &said) {
    std::string why;
    std::FILE *f = open_input(path, why);
    if (!f) {
        unread.add(path, why, said);
        return {};
    }
    std::fclose(f);
    ImageScan scan = reads_from_image(path, code_id);
    if (!scan.problem.empty()) unread.add(path, scan.problem, said);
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

// One input of a command, in the order the reads come.
struct Input {
    enum class Kind { Argument, Lines, Image };
    Kind kind;
    std::string name;   // the argument itself; the path; "-" for standard input
    size_t number = 0;  // of an argument: its place among the arguments, from 1
};

// Every input of a command, taken a chunk at a time: each input is opened
// when its turn comes, and its lines are copied in under the batch's lock and
// made reads by the worker that took them.
class ReadSource final : public BatchSource {
public:
    ReadSource(const ReadFlags &flags, UnreadInputs &unread)
        : form_(read_form(flags)), read_from_line_(flags.jsonl ? read_from_json : read_from_text), unread_(unread) {
        if (!flags.code_id.empty()) image_code_id_ = form_.code_id;
        for (size_t i = 0; i < flags.data.size(); ++i)
            inputs_.push_back(flags.data[i] == "-" ? Input{Input::Kind::Lines, "-"}
                                                   : Input{Input::Kind::Argument, flags.data[i], i + 1});
        for (const std::string &path : flags.inputs) inputs_.push_back({Input::Kind::Lines, path});
        for (const std::string &path : flags.images) inputs_.push_back({Input::Kind::Image, path});
    }
    ~ReadSource() override { close(); }

    struct Lines final : Piece {
        struct Line {
            size_t end;          // in text; the line runs from the end of the one before
            size_t number;       // in its input; of an image, the read's place in `made`
            const Input *input;
        };
        std::string text;
        std::vector<Line> lines;
        std::vector<ReadSpec> made;  // the reads of images
        std::string line;            // one line at a time, to make its read
    };

    std::unique_ptr<Piece> new_piece() override { return std::make_unique<Lines>(); }

    std::optional<size_t> take(Piece &piece, size_t max, BatchText &said) override {
        auto &p = static_cast<Lines &>(piece);
        p.text.clear(), p.lines.clear(), p.made.clear();
        // What is said of an input comes before the piece's reads: a piece
        // ends before anything is to be said after reads of it.
        if (!pending_.empty()) said.err() += pending_, pending_.clear();
        while (p.lines.size() < max && pending_.empty()) {
            if (file_) {
                take_lines(p, max);
                continue;
            }
            if (next_ == inputs_.size()) break;
            const Input &in = inputs_[next_];
            if (in.kind == Input::Kind::Image && !p.lines.empty()) break;  // it may be found not read
            ++next_;
            if (in.kind == Input::Kind::Argument) {
                p.text += in.name;
                p.lines.push_back({p.text.size(), in.number, &in});
            } else if (in.kind == Input::Kind::Image) {
                for (ReadSpec &r : image_reads(in.name, form_, image_code_id_, unread_, said.err())) {
                    p.lines.push_back({p.text.size(), p.made.size(), &in});
                    p.made.push_back(std::move(r));
                }
            } else {
                std::string why;
                file_ = in.name == "-" ? stdin : open_input(in.name, why);
                if (file_) {
                    lines_of_ = &in;
                    line_number_ = 0;
                } else {
                    unread_.add(in.name, why, p.lines.empty() ? said.err() : pending_);
                }
            }
        }
        if (p.lines.empty() && said.empty() && pending_.empty() && !file_ && next_ == inputs_.size())
            return std::nullopt;
        return p.lines.size();
    }

    void make(Piece &piece, std::vector<ReadSpec> &reads) override {
        auto &p = static_cast<Lines &>(piece);
        size_t start = 0;
        for (const Lines::Line &l : p.lines) {
            const Input &in = *l.input;
            if (in.kind == Input::Kind::Image) {
                reads.push_back(std::move(p.made[l.number]));
                continue;
            }
            p.line.assign(p.text, start, l.end - start);
            start = l.end;
            if (in.kind == Input::Kind::Argument)
                reads.push_back(read_from_text(p.line, "argument " + std::to_string(l.number), form_));
            else
                reads.push_back(read_from_line_(p.line, label(in, l.number), form_));
        }
    }

private:
    static std::string label(const Input &in, size_t number) {
        std::string label = in.name == "-" ? "stdin" : in.name;
        return label.append(":").append(std::to_string(number));
    }

    // Lines of the open file until the piece is full or the file ends.
    void take_lines(Lines &p, size_t max) {
        ssize_t got = 0;
        while (p.lines.size() < max && (got = buffer_.next(file_)) >= 0)
            if (auto clean = clean_line(std::string_view(buffer_.data, size_t(got)), ++line_number_)) {
                p.text += *clean;
                p.lines.push_back({p.text.size(), line_number_, lines_of_});
            }
        if (got >= 0) return;
        // A read error records the input as not read, after the reads of the lines before it.
        if (std::ferror(file_)) unread_.add(lines_of_->name == "-" ? "stdin" : lines_of_->name, std::strerror(errno), pending_);
        close();
    }

    void close() {
        if (file_ && file_ != stdin) std::fclose(file_);
        file_ = nullptr;
    }

    const ReadForm form_;
    const LineRead read_from_line_;
    UnreadInputs &unread_;
    std::optional<uint8_t> image_code_id_;
    std::vector<Input> inputs_;
    size_t next_ = 0;               // the next input to open
    std::FILE *file_ = nullptr;     // the file of lines being read
    const Input *lines_of_ = nullptr;
    size_t line_number_ = 0;
    LineBuffer buffer_;
    std::string pending_;  // to be said after the reads of the last piece
};

}  // namespace

void UnreadInputs::add(const std::string &name, const std::string &reason) {
    std::string line;
    add(name, reason, line);
    std::fputs(line.c_str(), stderr);
}

void UnreadInputs::add(const std::string &name, const std::string &reason, std::string &said) {
    said.append("scanhost: ").append(name).append(": ").append(reason).append("\n");
    ++count_;
    record_unread(name, reason);
}

std::vector<ReadSpec> reads_from_arguments(const std::vector<std::string> &args, const ReadForm &form) {
    std::vector<ReadSpec> out;
    for (size_t i = 0; i < args.size(); ++i) out.push_back(read_from_text(args[i], "argument " + std::to_string(i + 1), form));
    return out;
}

std::vector<ReadSpec> reads_from_lines(std::FILE *in, const std::string &name, const ReadForm &form,
                                       UnreadInputs &unread) {
    return reads_from_stream(in, name, read_from_text, form, unread);
}

std::vector<ReadSpec> reads_from_jsonl(std::FILE *in, const std::string &name, const ReadForm &form,
                                       UnreadInputs &unread) {
    return reads_from_stream(in, name, read_from_json, form, unread);
}

std::vector<ReadSpec> reads_from_image_file(const std::string &path, const ReadForm &form,
                                            std::optional<uint8_t> code_id, UnreadInputs &unread) {
    std::string said;
    std::vector<ReadSpec> reads = image_reads(path, form, code_id, unread, said);
    std::fputs(said.c_str(), stderr);
    return reads;
}

std::unique_ptr<BatchSource> read_source(const ReadFlags &flags, UnreadInputs &unread) {
    // A run whose session is recorded or replayed takes its inputs whole
    // first, as scan does: both then say the same in the same order.
    if (session_taped()) return std::make_unique<VectorSource>(gather_reads(flags, true, unread));
    return std::make_unique<ReadSource>(flags, unread);
}

std::vector<ReadSpec> gather_reads(const ReadFlags &flags, bool data_are_files, UnreadInputs &unread) {
    if (auto replayed = replayed_reads(unread)) return std::move(*replayed);
    ReadSource source(flags, unread);
    const std::unique_ptr<BatchSource::Piece> piece = source.new_piece();
    std::vector<ReadSpec> reads;
    BatchText said;
    constexpr size_t kLinesAtATime = 4096;
    while (source.take(*piece, kLinesAtATime, said)) {
        said.each([](bool, const std::string &line) { std::fputs(line.c_str(), stderr); });
        said.clear();
        source.make(*piece, reads);
    }
    if (reads.empty() && !data_are_files && !unread.count())
        throw UsageError("no reads: give DATA, --input FILE, --image FILE, or - for standard input");
    record_reads(reads);
    return reads;
}

std::vector<Bytes> menu_texts(const ReadFlags &flags, UnreadInputs &unread) {
    if (auto replayed = replayed_menus(unread)) return std::move(*replayed);
    std::vector<Bytes> out;
    for (const std::string &m : flags.menus) {
        try {
            out.push_back(unescape(m));
        } catch (const std::invalid_argument &e) {
            throw UsageError(std::string("--menu: ") + e.what());
        }
    }
    for (const std::string &path : flags.menu_images)
        for (const ReadSpec &r : reads_from_image_file(path, ReadForm{}, std::nullopt, unread))
            out.push_back(r.barcode->decoded);
    record_menus(out);
    return out;
}

}  // namespace scanhost::cli
