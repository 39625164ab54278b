// What a plugin did with each read, as lines of text that two runs compare:
// the expected-results file of check --record / --expect, and the reads of
// two builds set side by side (scanhost diff).
//
// The file ("scanhost-expect 1"):
//
//   scanhost-expect 1
//   # comment lines and blank lines are ignored
//   object Umbrisa                  the short name of the object recorded (not compared)
//   menu "AIERROFF"                 a menu text scanned before every read (compared, in order)
//   heap-refuse 3                   the host-heap refusal of every read (compared)
//
//   read "3012AB" code-id I char-size 1
//     outcome failed
//     return 0
//     char-count 16
//     result "3012AB,ERROR 012"
//     verdict ERROR 012
//     sequences ChkNGBeepSeq
//
// A block is one distinct input: its "read" line is the key (the record's
// bytes in the escape form, the code id, the character size and the read's
// own menu texts as `menu "..."` words), the indented lines below it what
// the plugin did. Bytes are written in the escape form of common/text.h, so
// the file is ASCII. A `fault` line follows the outcome of a call that a
// fault or a host limit stopped (its kind and function), a `reason` line
// that of a read the host refused before the call; `console` is there when
// the plugin wrote to it.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/batch.h"

namespace scanhost {

// The format's first line. A file whose first line names another version
// is refused, with the version it names.
constexpr const char *kExpectFormat = "scanhost-expect";
constexpr int kExpectVersion = 1;

// What a read did, as the lines of its block.
struct Behaviour {
    std::string key;                 // the "read ..." line
    std::vector<std::string> lines;  // the indented lines, in their fixed order
};

// The input of a read as a key line; nullopt for a line that made no read.
std::optional<std::string> read_key(const ReadSpec &given);

// What is compared: the lines of check --record, and for scanhost diff the
// heap use too.
struct BehaviourFields {
    bool heap = false;
};
// nullopt for a read that never was one (bad input).
std::optional<Behaviour> behaviour_of(const ReadSpec &given, const ReadResult &r, BehaviourFields fields = {});

// The options of a run that change what every read does, kept in the
// file's header.
struct RunContext {
    std::vector<Bytes> menus;
    std::string heap_refuse;  // "", a count or "all"
    bool operator==(const RunContext &o) const { return menus == o.menus && heap_refuse == o.heap_refuse; }
};

// A file of expected results, read strictly. Throws ExpectationsError.
struct ExpectationsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct Expectations {
    struct Block {
        Behaviour behaviour;
        size_t line = 0;  // of the key line, from 1
    };
    std::string object;
    RunContext context;
    std::vector<std::string> lines;  // the file as it is, for the diff's line numbers
    std::vector<Block> blocks;       // in file order
    std::map<std::string, size_t> by_key;  // key line -> index in blocks
};
Expectations parse_expectations(const std::string &text, const std::string &name);

// The file check --record writes: one block per distinct input, in the
// order each first came.
std::string format_expectations(const std::string &object, const RunContext &context,
                                const std::vector<Behaviour> &reads);

// A hunk of a unified diff of one block: the two versions' lines with the
// line numbers where the block starts in each file, and a label after the
// second "@@". The lines in common are its context.
std::string unified_hunk(const std::vector<std::string> &old_lines, const std::vector<std::string> &new_lines,
                         size_t old_start, size_t new_start, const std::string &label);
// The lines of a block: its key, then its indented lines.
std::vector<std::string> block_lines(const Behaviour &b);

// One read of a run against the file of expected results.
enum class Expectation { Same, Differs, New };

// Compares a run with a file, read by read, and makes the unified diff that
// turns the file into the one this run would record: each differing block
// replaced where it stands, the new reads added at its end. `patch` applies
// the diff to the file.
class ExpectationCheck {
public:
    explicit ExpectationCheck(const Expectations &expected) : expected_(expected) {}
    // In input order; a read seen before (the same input twice) gets the
    // answer it got then, hunk and all.
    Expectation add(const Behaviour &run, const std::string &label);
    // The hunk of the last read that add() found differing or new, and the
    // names of the lines that differ ("result", "verdict"...).
    const std::string &last_hunk() const { return last_hunk_; }
    const std::vector<std::string> &last_fields() const { return last_fields_; }
    // The whole diff (empty when nothing differs or is new); `old_name` and
    // `new_name` head it.
    std::string diff(const std::string &old_name, const std::string &new_name) const;
    // The blocks of the file that no read of the run matched.
    std::vector<const Expectations::Block *> not_run() const;

private:
    const Expectations &expected_;
    struct Answer {
        Expectation expectation;
        std::string hunk;
        std::vector<std::string> fields;
    };
    std::map<std::string, Answer> seen_;
    std::map<size_t, std::pair<Behaviour, std::string>> changed_;  // block index -> the run's version, label
    std::vector<std::pair<Behaviour, std::string>> added_;
    std::string last_hunk_;
    std::vector<std::string> last_fields_;
};

// The names of the lines ("result", "verdict"...) in which two blocks differ.
std::vector<std::string> differing_fields(const Behaviour &a, const Behaviour &b);

}  // namespace scanhost
