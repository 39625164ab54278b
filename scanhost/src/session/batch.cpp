// Sessions of one plugin in one machine, and batches of reads over workers.
#include "session/batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

#include "plugins/decode.h"

namespace scanhost {

namespace {

// By Outcome.
constexpr const char *kOutcomeNames[] = {"passed", "failed", "unchanged", "stopped", "faulted", "call failed",
                                         "bad input"};
static_assert(std::size(kOutcomeNames) == size_t(Outcome::BadInput) + 1);

bool starts_with(const Bytes &b, const Bytes &prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

Verdict verdict_of(const ReadSpec &given, const ReadReport &rep, unsigned error) {
    const Bytes in = characters(given.data, given.char_size), out = characters(rep.data, given.char_size);
    Verdict v;
    v.error = error;
    v.check_result_style = out.size() > in.size() && starts_with(out, in) && out[in.size()] == kCheckResultSeparator;
    if (v.check_result_style) {
        v.report_appended = error && out.size() > in.size() + 1;
    } else {
        v.report_appended = error && out == display_error_result(in, error);
        v.rewritten = !error && rep.record_changed;
    }
    return v;
}

}  // namespace

const char *outcome_name(Outcome o) { return kOutcomeNames[int(o)]; }

bool passed(const ReadResult &r) { return r.outcome == Outcome::Passed; }

Session::Session(const std::string &plugin_path, SessionOptions options)
    : options_(std::move(options)), object_(PluginObject::load_file(plugin_path)) {
    machine_ = std::make_unique<Machine>(object_, options_.host);
    gs1_ = Gs1Object::find(object_);
    converter_ = has_converter_entry(object_);
    if (auto table = ShiftJisTable::find(object_)) sjis_table_ = *table;
}

template <class Report> Report Session::flushed(Report r) {
    if (!options_.flush_each_call) return r;
    if (auto f = machine_->flush_console()) {
        keep_console(r.console, r.console_dropped, f->console, machine_->options().console_limit);
        r.console_dropped += f->console_dropped;
    }
    return r;
}

CallReport Session::start() { return flushed(machine_->init()); }

CallReport Session::finish() { return flushed(machine_->cleanup()); }

MenuFeedback Session::menu(const Bytes &text) {
    MenuFeedback f;
    f.text = text;
    Machine &m = *machine_;
    if (options_.menu_feedback) f.before = read_settings(m);
    if (f.before) write_setting_sentinels(m);
    f.report = flushed(m.processing_barcode(text, int32_t(text.size())));
    if (!f.before) return f;
    std::optional<size_t> changed;
    Settings raw = *read_settings(m);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (uint32_t(raw[i]) == kSettingSentinel)
            m.write_word(m.symbol_address(kSettingNames[i]), uint32_t((*f.before)[i]));
        else
            changed = i;
    }
    f.after = read_settings(m);
    if (!keywords_) keywords_ = menu_keywords(object_, options_.host);
    if (!changed) {
        const std::string exact(text.begin(), text.end());
        for (const MenuKeyword &k : *keywords_) f.listed = f.listed || k.text == exact;
        if (const MenuKeyword *k = nearest_keyword(*keywords_, exact); k && !f.listed) f.nearest = k->text;
        return f;
    }
    for (const MenuKeyword &k : *keywords_)
        if (k.setting == int(*changed) && k.value == (*f.after)[*changed]) {
            f.matched = k;
            break;
        }
    return f;
}

ReadResult Session::read(const ReadSpec &given, bool scan_menus) {
    ReadResult r;
    if (!given.bad.empty()) {
        r.outcome = Outcome::BadInput;
        r.reason = given.bad;
        return r;
    }
    if (scan_menus)
        for (const Bytes &text : given.menus) r.menus.push_back(menu(text));
    Machine &m = *machine_;
    if (!refusal_armed_ || options_.refusal_per_read) m.set_heap_refusal(options_.refusal), refusal_armed_ = true;
    if (gs1_) gs1_->mark(m);
    try {
        r.report = flushed(m.data_edit(given.data, given.char_size, given.code_id));
    } catch (const std::invalid_argument &e) {  // the host refuses the record
        r.outcome = Outcome::Stopped;
        r.reason = e.what();
        r.hint = Hint::Capacity;
        return r;
    }
    classify(given, r);
    if (converter_) {
        r.losses = sjis_table_.losses(given.data, given.char_size);
        r.dropped = dropped_offsets(r.losses);
    }
    if (options_.probable_causes && r.outcome == Outcome::Failed && gs1_ && r.mode) {
        try {
            r.repairs = probable_causes(*gs1_, m, explain_area_, characters(given.data, given.char_size), *r.mode);
        } catch (const std::runtime_error &) {  // the checker stopped: no repair to offer
        }
    }
    const bool wanted = options_.explain_all || (options_.explain && r.outcome == Outcome::Failed);
    if (!wanted) return r;
    if (!gs1_ || !gs1_->can_explain()) {
        r.explain_error = "no explanation available: the object has no GS1 checker entry, dictionary and error tables";
    } else if (!r.mode) {
        r.explain_error = "no explanation available: the read was not checked";
    } else {
        try {
            r.explanation = gs1_->explain(m, explain_area_, characters(given.data, given.char_size), *r.mode);
        } catch (const std::runtime_error &e) {
            r.explain_error = e.what();
        }
    }
    return r;
}

void Session::classify(const ReadSpec &given, ReadResult &r) {
    const ReadReport &rep = *r.report;
    if (rep.fault) {
        r.reason = rep.fault->message;
        switch (rep.fault->kind) {
        case Fault::Kind::Budget: r.outcome = Outcome::Stopped, r.hint = Hint::Budget; break;
        case Fault::Kind::RecordOverflow: r.outcome = Outcome::Stopped, r.hint = Hint::Capacity; break;
        case Fault::Kind::Memory:
        case Fault::Kind::Cpu: r.outcome = Outcome::Faulted; break;
        }
        return;
    }
    if (rep.ret != 0) {
        r.outcome = Outcome::CallFailed;
        r.reason = "returned " + std::to_string(rep.ret);
        return;
    }
    if (!gs1_) return;
    auto parsed = gs1_->outcome(*machine_);
    if (!parsed) {
        r.outcome = Outcome::Unchanged;
        r.reason = "not checked: the deliverable does not take this code id";
        return;
    }
    r.mode = parsed->mode;
    r.verdict = verdict_of(given, rep, parsed->error);
    r.outcome = parsed->error ? Outcome::Failed : Outcome::Passed;
}

std::string &BatchText::part(bool err) {
    if (used_ && parts_[used_ - 1].err == err) return parts_[used_ - 1].bytes;
    if (used_ == parts_.size()) parts_.emplace_back();
    Part &p = parts_[used_++];
    p.err = err;
    return p.bytes;
}

namespace {

// One worker: a session that keeps the read's own menu texts in effect until
// a read with other texts restarts the plugin.
class Worker {
public:
    Worker(const BatchOptions &o) : options_(o), session_(o.plugin, per_call_console(o.session)) {
        if (o.prepare) o.prepare(session_);
        restart();
    }
    Session &session() { return session_; }

    // Whether the read's menu texts were scanned here or for an earlier read
    // of this worker is no part of its result.
    ReadResult run(const ReadSpec &given) {
        ReadResult r;
        if (!given.bad.empty() || given.menus == own_menus_) {
            r = session_.read(given, false);
        } else {
            if (!own_menus_.empty()) restart();
            own_menus_ = given.menus;
            r = session_.read(given);
        }
        r.menus.clear();
        return r;
    }

private:
    // A batch shows each call's console only: the run's is not kept.
    static SessionOptions per_call_console(SessionOptions o) {
        o.host.run_console = false;
        return o;
    }
    void restart() {
        CallReport init = session_.start();
        if (init.fault) throw std::runtime_error("init_plugin stopped: " + init.fault->message);
        if (!session_.machine().registered()) throw std::runtime_error("the plugin registered no entry table");
        for (const Bytes &text : options_.menus) session_.menu(text);
        own_menus_.clear();
    }
    const BatchOptions &options_;
    Session session_;
    std::vector<Bytes> own_menus_;
};

// A chunk of the input: taken by a worker, run there, written in its turn
// and then filled again by the same worker, which alone makes and frees
// what it holds.
struct Chunk {
    enum class State { Free, Running, Done, Writing };
    std::unique_ptr<BatchSource::Piece> piece;
    std::vector<ReadSpec> reads;
    BatchText text;
    size_t number = 0;  // in input order
    size_t first = 0;   // the input index of its first read
    size_t count = 0;   // of reads
    State state = State::Free;
};

// The workers of one streaming batch. The lock is taken once to claim a
// chunk (and take its input) and once to hand it to the writer; whichever
// worker finishes the chunk next in order writes it and every one done
// after it.
class Batch {
public:
    Batch(const BatchOptions &options, BatchSource &source,
          const std::function<std::unique_ptr<BatchSink>(Session &)> &sink,
          const std::function<void(const BatchText &)> &write)
        : o_(options), source_(source), make_sink_(sink), write_(write), jobs_(std::max(1u, options.jobs)),
          per_worker_(std::max<size_t>(1, options.chunks_per_worker)), chunk_reads_(std::max<size_t>(1, options.chunk_reads)),
          ring_(jobs_ * per_worker_), run_{0, std::vector<std::unique_ptr<BatchSink>>(jobs_)} {}

    BatchRun run() {
        // The first worker starts here, so that a load error or a plugin
        // that does not start stops the batch before anything is written.
        auto first = std::make_unique<Worker>(o_);
        if (o_.started) o_.started(first->session());
        run_.sinks[0] = make_sink_(first->session());
        work(0, *first);
        first.reset();
        // A worker starts its own before it ends: once the threads before
        // one are joined, no more are to come.
        for (size_t i = 0;; ++i) {
            std::thread *t = nullptr;
            {
                std::lock_guard<std::mutex> g(lock_);
                if (i == threads_.size()) break;
                t = &threads_[i];
            }
            t->join();
        }
        if (failure_) std::rethrow_exception(failure_);
        if (o_.progress) o_.progress(reads_, reads_);
        run_.reads = reads_;
        return std::move(run_);
    }

private:
    // Once the input holds more than one chunk, the first worker starts two
    // more and each of those two more as soon as it is built, so that every
    // worker builds its machine on its own thread while no more of them at
    // once contend for the process's memory than the tree's breadth. An
    // input of one chunk has one worker.
    void spawn(unsigned w) {
        for (unsigned child = 2 * w + 1; child <= 2 * w + 2 && child < jobs_; ++child) {
            std::lock_guard<std::mutex> g(lock_);
            threads_.emplace_back([this, child] {
                try {
                    Worker worker(o_);
                    run_.sinks[child] = make_sink_(worker.session());
                    spawn(child);
                    work(child, worker);
                } catch (...) {
                    fail();
                }
            });
        }
    }

    void fail() {
        std::lock_guard<std::mutex> g(lock_);
        if (!failure_) failure_ = std::current_exception();
        changed_.notify_all();
    }

    void work(unsigned w, Worker &worker) {
        std::vector<std::unique_ptr<Chunk>> mine;
        try {
            bool spawned = w > 0;
            for (size_t taken = 0; Chunk *c = claim(mine); ++taken) {
                if (!spawned && (taken > 0 || c->count == chunk_reads_)) spawn(w), spawned = true;
                c->reads.clear();
                source_.make(*c->piece, c->reads);
                BatchSink &sink = *run_.sinks[w];
                for (size_t i = 0; i < c->reads.size(); ++i)
                    sink.take(c->first + i, c->reads[i], worker.run(c->reads[i]), c->text);
                if (hand_in(*c)) write_ready();
            }
        } catch (...) {
            fail();
        }
        // The writer may still hold a chunk of this worker's.
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [&] {
            return std::all_of(mine.begin(), mine.end(), [&](const std::unique_ptr<Chunk> &c) {
                return c->state == Chunk::State::Free || (failure_ && c->state != Chunk::State::Writing);
            });
        });
    }

    // A free chunk of this worker's filled with the next input; nullptr at
    // the end of the input or after a failure.
    Chunk *claim(std::vector<std::unique_ptr<Chunk>> &mine) {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (failure_ || ended_) return nullptr;
            auto free = std::find_if(mine.begin(), mine.end(),
                                     [](const std::unique_ptr<Chunk> &c) { return c->state == Chunk::State::Free; });
            if (free != mine.end()) {
                Chunk &c = **free;
                c.text.clear();
                std::optional<size_t> n = source_.take(*c.piece, chunk_reads_, c.text);
                if (!n) {
                    ended_ = true;
                    changed_.notify_all();
                    return nullptr;
                }
                c.number = next_++;
                c.first = reads_;
                c.count = *n;
                reads_ += *n;
                c.state = Chunk::State::Running;
                ring_[c.number % ring_.size()] = &c;
                return &c;
            }
            if (mine.size() < per_worker_) {
                g.unlock();
                auto c = std::make_unique<Chunk>();
                c->piece = source_.new_piece();
                g.lock();
                mine.push_back(std::move(c));
                continue;
            }
            changed_.wait(g);
        }
    }

    // Whether the worker that handed in the chunk is to write.
    bool hand_in(Chunk &c) {
        std::lock_guard<std::mutex> g(lock_);
        c.state = Chunk::State::Done;
        if (writing_ || c.number != written_) return false;
        writing_ = true;
        return true;
    }

    void write_ready() {
        std::unique_lock<std::mutex> g(lock_);
        while (!failure_ && written_ < next_ && ring_[written_ % ring_.size()]->state == Chunk::State::Done) {
            Chunk &c = *ring_[written_ % ring_.size()];
            c.state = Chunk::State::Writing;
            const size_t done = c.first + c.count;
            const size_t total = ended_ ? reads_ : 0;
            g.unlock();
            try {
                write_(c.text);
                if (o_.progress) o_.progress(done, total);
            } catch (...) {
                g.lock();
                c.state = Chunk::State::Free;
                writing_ = false;
                changed_.notify_all();
                throw;
            }
            g.lock();
            c.state = Chunk::State::Free;
            ++written_;
            changed_.notify_all();
        }
        writing_ = false;
    }

    const BatchOptions &o_;
    BatchSource &source_;
    const std::function<std::unique_ptr<BatchSink>(Session &)> &make_sink_;
    const std::function<void(const BatchText &)> &write_;
    const unsigned jobs_;
    const size_t per_worker_, chunk_reads_;
    std::mutex lock_;
    std::condition_variable changed_;  // a chunk written, the input ended, a failure
    std::vector<Chunk *> ring_;         // the chunks out, by number
    size_t next_ = 0, written_ = 0, reads_ = 0;
    bool ended_ = false, writing_ = false;
    std::exception_ptr failure_;
    std::deque<std::thread> threads_;  // a thread stays where it is while more are added
    BatchRun run_;
};

struct Collected final : BatchSink {
    std::vector<std::pair<size_t, ReadResult>> results;
    void take(size_t index, const ReadSpec &, ReadResult &&r, BatchText &) override {
        results.emplace_back(index, std::move(r));
    }
};

}  // namespace

std::optional<size_t> VectorSource::take(Piece &piece, size_t max, BatchText &) {
    if (next_ == reads_->size()) return std::nullopt;
    auto &r = static_cast<Range &>(piece);
    r.begin = next_;
    r.end = next_ = std::min(reads_->size(), next_ + max);
    return r.end - r.begin;
}

void VectorSource::make(Piece &piece, std::vector<ReadSpec> &reads) {
    auto &r = static_cast<Range &>(piece);
    reads.assign(reads_->begin() + long(r.begin), reads_->begin() + long(r.end));
}

BatchRun run_batch(const BatchOptions &options, BatchSource &source,
                   const std::function<std::unique_ptr<BatchSink>(Session &)> &sink,
                   const std::function<void(const BatchText &)> &write) {
    return Batch(options, source, sink, write).run();
}

std::vector<ReadResult> run_batch(const BatchOptions &options, const std::vector<ReadSpec> &reads) {
    VectorSource source(reads);
    BatchRun run = run_batch(
        options, source, [](Session &) { return std::make_unique<Collected>(); }, [](const BatchText &) {});
    std::vector<ReadResult> results(reads.size());
    for (auto &s : run.sinks)
        if (s)
            for (auto &[i, r] : static_cast<Collected &>(*s).results) results[i] = std::move(r);
    return results;
}

}  // namespace scanhost
