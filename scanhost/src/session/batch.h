// Runs reads through a plugin and tells what became of each: the session of
// one loaded plugin and machine, and the batch of many reads over workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/explain.h"
#include "session/introspect.h"
#include "session/repairs.h"
#include "session/sjis_losses.h"
#include "machine/machine.h"

namespace scanhost {

using Bytes = std::vector<uint8_t>;

// A read decoded from a barcode image: what the decoder saw.
struct BarcodeSource {
    std::string symbology;             // the decoder's name: "Code128", "DataBarExpanded", ...
    std::string symbology_identifier;  // "]C1", "]e0", ...
    Bytes decoded;                     // the bytes as the decoder gave them
};

// One read as a source gives it.
struct ReadSpec {
    std::string label;           // where it came from: "reads.txt:12", "argument 2"
    Bytes data;                  // the record's bytes, division bytes included
    uint8_t code_id = 'I';
    int32_t char_size = 1;
    std::vector<Bytes> menus;    // menu texts scanned right before this read
    std::string bad;             // why the source could not make a read of it; empty for a read
    std::string hri;             // the bracketed form as given, when the read came so
    std::string digital_link;    // the GS1 Digital Link URI as given (hri is its element string)
    std::optional<BarcodeSource> barcode;  // set when the read was decoded from an image
};

enum class Outcome {
    Passed,      // the call returned 0 and the check (if any) passed
    Failed,      // the GS1 check found an error
    Unchanged,   // a GS1 deliverable passed the read by unchecked (its code id is not taken)
    Stopped,     // a host limit stopped the call (instruction budget, record capacity)
    Faulted,     // the plugin faulted (memory, CPU)
    CallFailed,  // the call returned something else than 0
    BadInput,    // the source could not make a read of the line
};
const char *outcome_name(Outcome outcome);

// The host limit that stopped a read, which an option of the host lifts.
enum class Hint {
    None,
    Budget,    // the instruction budget
    Capacity,  // the record's data buffer
};

// What a GS1 deliverable made of a read that it parsed.
struct Verdict {
    unsigned error = 0;
    bool check_result_style = false;  // ",OK" / ",ERROR NNN" appended to the unchanged data
    bool rewritten = false;           // display style: the read was rewritten
    bool report_appended = false;     // an error report was appended
};

// After a menu text: the keyword it matched and the settings around it.
struct MenuFeedback {
    Bytes text;
    CallReport report;
    std::optional<Settings> before, after;
    std::optional<MenuKeyword> matched;  // the keyword whose setting the text changed
    bool listed = false;                 // the text is a keyword of the table that changes nothing
    std::optional<std::string> nearest;  // of a text that is no keyword: the keyword nearest to it
};

struct ReadResult {
    Outcome outcome = Outcome::Passed;
    std::optional<ReadReport> report;    // nullopt when the read never reached the plugin
    std::optional<Verdict> verdict;
    std::optional<uint8_t> mode;         // the GS1 rule mode the read was parsed in
    std::string reason;                  // of a stop, a fault, a refusal or a bad line
    Hint hint = Hint::None;              // of a stop: the limit to raise
    std::optional<Explanation> explanation;
    std::string explain_error;           // why there is no explanation
    std::vector<MenuFeedback> menus;     // the read's own menu texts
    std::vector<Repair> repairs;         // of a failed read: what would have passed
    std::vector<ShiftJisLoss> losses;    // what the converter could not carry (Vandreth)
    std::vector<size_t> dropped;         // characters of the input it dropped
};

bool passed(const ReadResult &r);

struct SessionOptions {
    HostOptions host;
    HeapRefusal refusal;          // armed before the first read, or before every read
    bool refusal_per_read = false;
    bool flush_each_call = false; // the object's fflush after each call: its console lines arrive with it
    bool explain = false;         // explain failing reads (explain_all: every read)
    bool explain_all = false;
    bool menu_feedback = false;   // which keyword each menu text matched
    bool probable_causes = false; // the likely repairs that make a failing GS1 read pass
};

// One loaded plugin in one machine, called in the contract's order.
class Session {
public:
    Session(const std::string &plugin_path, SessionOptions options);  // throws LoadError
    const PluginObject &object() const { return object_; }
    Machine &machine() { return *machine_; }
    const std::optional<Gs1Object> &gs1() const { return gs1_; }
    bool converter() const { return converter_; }  // the Shift-JIS converter family
    const ShiftJisTable &sjis_table() const { return sjis_table_; }

    CallReport start();                      // init_plugin
    MenuFeedback menu(const Bytes &text);    // QuarloPluginProcessingBarcode
    // The read's menus (unless `scan_menus` is false: they are in effect
    // already), then QuarloPluginDataEdit.
    ReadResult read(const ReadSpec &given, bool scan_menus = true);
    CallReport finish();                     // cleanup_plugin

private:
    template <class Report> Report flushed(Report r);
    void classify(const ReadSpec &given, ReadResult &r);
    SessionOptions options_;
    PluginObject object_;
    std::unique_ptr<Machine> machine_;
    std::optional<Gs1Object> gs1_;
    ExplainArea explain_area_;
    bool converter_ = false, refusal_armed_ = false;
    ShiftJisTable sjis_table_;
    std::optional<std::vector<MenuKeyword>> keywords_;
};

struct BatchOptions {
    std::string plugin;
    SessionOptions session;
    std::vector<Bytes> menus;  // before every read
    unsigned jobs = 1;
    size_t chunk_reads = 256;  // reads a worker takes at a time
    size_t chunks_per_worker = 4;  // a worker's chunks run or waiting for the writer, at most
    // After each chunk written, on the writer: reads written so far, and all
    // reads once the input has ended (0 before); last, all and all.
    std::function<void(size_t done, size_t total)> progress;
    std::function<void(Session &)> prepare;  // on every worker's session before its first call
    std::function<void(Session &)> started;  // once, on the calling thread, when the first worker has started
};

// Text for the two output streams, in the order it is to be written. Its
// strings keep their room from chunk to chunk.
class BatchText {
public:
    std::string &out() { return part(false); }
    std::string &err() { return part(true); }
    bool empty() const { return used_ == 0; }
    // f(to_stderr, bytes) for each part in order.
    template <class F> void each(F &&f) const {
        for (size_t i = 0; i < used_; ++i) f(parts_[i].err, parts_[i].bytes);
    }
    void clear() {
        for (size_t i = 0; i < used_; ++i) parts_[i].bytes.clear();
        used_ = 0;
    }

private:
    struct Part {
        bool err = false;
        std::string bytes;
    };
    std::string &part(bool err);
    std::vector<Part> parts_;
    size_t used_ = 0;
};

// Where a streaming batch takes its reads, a chunk at a time: the input is
// taken in order, one worker at a time, and turned into reads by the worker
// that took it, outside the batch's lock.
class BatchSource {
public:
    // The source's own record of a chunk of input before its reads are
    // made. A worker keeps its chunks and fills them again.
    struct Piece {
        virtual ~Piece() = default;
    };
    virtual ~BatchSource() = default;
    virtual std::unique_ptr<Piece> new_piece() = 0;
    // Takes the next input into `piece`, at most `max` reads of it; what is
    // to be said at this place of the output (an input that could not be
    // read) goes to `said`. Returns the number of reads taken, which may be
    // 0, or nullopt at the end of the input.
    virtual std::optional<size_t> take(Piece &piece, size_t max, BatchText &said) = 0;
    // The reads of a piece taken, in order.
    virtual void make(Piece &piece, std::vector<ReadSpec> &reads) = 0;
};

// Reads given all at once, a range of them a chunk: the caller's, or its own.
class VectorSource final : public BatchSource {
public:
    explicit VectorSource(const std::vector<ReadSpec> &reads) : reads_(&reads) {}
    explicit VectorSource(std::vector<ReadSpec> &&reads) : owned_(std::move(reads)), reads_(&owned_) {}
    VectorSource(const VectorSource &) = delete;
    VectorSource &operator=(const VectorSource &) = delete;
    struct Range final : Piece {
        size_t begin = 0, end = 0;
    };
    std::unique_ptr<Piece> new_piece() override { return std::make_unique<Range>(); }
    std::optional<size_t> take(Piece &piece, size_t max, BatchText &said) override;
    void make(Piece &piece, std::vector<ReadSpec> &reads) override;

private:
    std::vector<ReadSpec> owned_;
    const std::vector<ReadSpec> *reads_;
    size_t next_ = 0;
};

// What a worker does with the results of its reads: their text for the
// output, and whatever it counts of them. One on every worker, made there
// from its session; the caller merges them once the batch is done.
class BatchSink {
public:
    virtual ~BatchSink() = default;
    // `index`: the read's place in the input, from 0.
    virtual void take(size_t index, const ReadSpec &given, ReadResult &&result, BatchText &text) = 0;
};

struct BatchRun {
    size_t reads = 0;
    std::vector<std::unique_ptr<BatchSink>> sinks;  // by worker; null for one the batch did not need
};

// Every read from the deliverable's defaults, after the batch's menu texts
// and its own: so a read's result does not depend on the reads before it or
// on the worker that ran it. Each worker has its own loaded plugin and
// machine. The workers take the input a chunk at a time, run its reads and
// give the results to their sinks; `write` gets the chunks' text in input
// order, on one thread at a time, while at most jobs × chunks_per_worker
// chunks are out. So the memory a batch needs does not grow with its reads.
// The first worker starts on the calling thread: a load error comes before
// anything else. Throws LoadError, or std::runtime_error when the plugin
// does not start, or what `write` throws.
BatchRun run_batch(const BatchOptions &options, BatchSource &source,
                   const std::function<std::unique_ptr<BatchSink>(Session &)> &sink,
                   const std::function<void(const BatchText &)> &write);

// The same over reads given all at once, with their results in input order.
std::vector<ReadResult> run_batch(const BatchOptions &options, const std::vector<ReadSpec> &reads);

}  // namespace scanhost
