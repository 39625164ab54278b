// Sessions of one plugin in one machine, and batches of reads over workers.
#include "session/batch.h"

#include <algorithm>
#include <atomic>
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

ReadResult Session::read(const ReadSpec &given) {
    ReadResult r;
    if (!given.bad.empty()) {
        r.outcome = Outcome::BadInput;
        r.reason = given.bad;
        return r;
    }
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

namespace {

// One worker: a session that keeps the read's own menu texts in effect until
// a read with other texts restarts the plugin.
class Worker {
public:
    Worker(const BatchOptions &o) : options_(o), session_(o.plugin, o.session) {
        if (o.prepare) o.prepare(session_);
        restart();
    }

    // Whether the read's menu texts were scanned here or for an earlier read
    // of this worker is no part of its result.
    ReadResult run(const ReadSpec &given) {
        ReadResult r;
        if (!given.bad.empty() || given.menus == own_menus_) {
            ReadSpec plain = given;
            plain.menus.clear();
            r = session_.read(plain);
        } else {
            if (!own_menus_.empty()) restart();
            own_menus_ = given.menus;
            r = session_.read(given);
        }
        r.menus.clear();
        return r;
    }

private:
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

}  // namespace

void run_batch(const BatchOptions &options, const std::vector<ReadSpec> &reads,
               const std::function<void(size_t, ReadResult &&)> &deliver) {
    const unsigned jobs = std::max<unsigned>(1, std::min<size_t>(options.jobs, std::max<size_t>(reads.size(), 1)));
    std::vector<std::unique_ptr<ReadResult>> waiting(reads.size());  // done, not yet delivered
    std::atomic<size_t> next{0};
    size_t delivered = 0;
    bool delivering = false;  // one worker at a time hands results on, outside the lock
    std::mutex lock;
    std::exception_ptr failure;
    // Progress is told now and then, not after every read.
    constexpr size_t kProgressEvery = 64;
    // Hands on every result that is next in order, until one is missing.
    auto hand_on = [&] {
        for (;;) {
            std::unique_ptr<ReadResult> r;
            size_t k = 0;
            {
                std::lock_guard<std::mutex> g(lock);
                if (delivered == reads.size() || !waiting[delivered]) {
                    delivering = false;
                    return;
                }
                k = delivered++;
                r = std::move(waiting[k]);
            }
            deliver(k, std::move(*r));
            if (options.progress && ((k + 1) % kProgressEvery == 0 || k + 1 == reads.size()))
                options.progress(k + 1, reads.size());
        }
    };
    auto work = [&] {
        try {
            Worker w(options);
            for (size_t i; (i = next++) < reads.size();) {
                auto r = std::make_unique<ReadResult>(w.run(reads[i]));
                {
                    std::lock_guard<std::mutex> g(lock);
                    waiting[i] = std::move(r);
                    if (delivering) continue;
                    delivering = true;
                }
                hand_on();
            }
        } catch (...) {
            std::lock_guard<std::mutex> g(lock);
            if (!failure) failure = std::current_exception();
            next = reads.size();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(work);
    work();
    for (std::thread &t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

std::vector<ReadResult> run_batch(const BatchOptions &options, const std::vector<ReadSpec> &reads) {
    std::vector<ReadResult> results;
    results.reserve(reads.size());
    run_batch(options, reads, [&](size_t, ReadResult &&r) { results.push_back(std::move(r)); });
    return results;
}

}  // namespace scanhost
