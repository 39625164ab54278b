// Hosts that refuse what a plugin asks of them: every console write, the
// console's file status (service 28), the entry table (after which the host
// calls the entries all the same), or, with the local heap chosen, every
// growth of it (service 25). Each plugin goes on working or fails cleanly:
// no fault, no heap misuse, a result of 0 or -1.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "output_harness.h"

namespace {

using scanhost::ServiceAnswer;
using scanhost::ServiceRequest;

constexpr int32_t kEIO = 5, kENOMEM = 12;
const std::string kRead = "0104912345678904" "10ABC";

// Answers one service with a refusal and lets the host serve the rest.
scanhost::ServiceOverride refuse(unsigned service, int32_t result, int32_t error) {
    return [=](const ServiceRequest &rq) -> std::optional<ServiceAnswer> {
        if (rq.service != service) return std::nullopt;
        return ServiceAnswer{result, error};
    };
}

void expect_clean(const scanhost::CallReport &r, const std::string &what) {
    ASSERT_FALSE(r.fault) << what << ": " << r.fault->message;
    EXPECT_TRUE(r.ret == 0 || r.ret == -1) << what << " returned " << r.ret;
    quarlo_test::expect_sound_heap(r);
}

// Every entry once, then a read in each form; returns the reads' records.
std::vector<std::vector<uint8_t>> exercise(scanhost::Machine &m, const std::string &what) {
    std::vector<std::vector<uint8_t>> results;
    expect_clean(m.processing_barcode("AINUMON"), what + " menu");
    expect_clean(m.get_version(), what + " version");
    expect_clean(m.reserved_entry("x"), what + " reserved entry");
    for (int32_t char_size : {1, 2}) {
        const std::vector<uint8_t> data =
            char_size == 1 ? quarlo_test::bytes(kRead) : gs1_output::wide(kRead, 0x00);
        const scanhost::ReadReport r = m.data_edit(data, char_size);
        expect_clean(r, what + " read");
        EXPECT_TRUE(r.heap.unreleased.empty()) << what;
        results.push_back(r.data);
    }
    if (auto f = m.flush_console()) expect_clean(*f, what + " flush");
    expect_clean(m.cleanup(), what + " cleanup");
    return results;
}

// The same calls on a host that refuses nothing.
std::vector<std::vector<uint8_t>> plain_results(const std::string &name) {
    scanhost::Machine m(quarlo_test::plugin_object(name));
    EXPECT_EQ(m.init().ret, 0);
    return exercise(m, name + " plain host");
}

TEST(HostileHost, EveryConsoleWriteRefused) {
    for (const std::string &name : quarlo_test::all_plugins()) {
        scanhost::Machine m(quarlo_test::plugin_object(name));
        m.set_service_override(refuse(QUARLO_SVC_WRITE, -1, kEIO));
        const scanhost::CallReport init = m.init();
        expect_clean(init, name + " init");
        EXPECT_EQ(init.ret, 0) << name;
        EXPECT_EQ(exercise(m, name), plain_results(name)) << name;
        EXPECT_EQ(m.console_total(), "") << name;
    }
}

TEST(HostileHost, FileStatusRefused) {
    for (const std::string &name : quarlo_test::all_plugins()) {
        scanhost::Machine m(quarlo_test::plugin_object(name));
        m.set_service_override(refuse(QUARLO_SVC_FSTAT, -1, kEIO));
        EXPECT_EQ(m.init().ret, 0) << name;
        EXPECT_EQ(exercise(m, name), plain_results(name)) << name;
        EXPECT_NE(m.console_total().find("QuarloPluginDataEdit"), std::string::npos) << name;
    }
}

// The host refuses the entry table and calls the entries anyway, through the
// object's symbols, with a record of its own in guest memory.
TEST(HostileHost, RegistrationRefusedThenCalledAnyway) {
    for (const std::string &name : quarlo_test::all_plugins()) {
        scanhost::HostOptions options;
        options.accept_registration = false;
        scanhost::Machine m(quarlo_test::plugin_object(name), options);
        const scanhost::CallReport init = m.init();
        expect_clean(init, name + " init");
        EXPECT_EQ(init.ret, -1) << name;
        EXPECT_FALSE(m.registered()) << name;

        const uint32_t text = m.scratch(64);
        m.write(text, quarlo_test::bytes(std::string("AIDATEON") + '\0'));
        expect_clean(m.call("QuarloPluginProcessingBarcode", {text, 8}), name + " menu");
        expect_clean(m.call("QuarloPluginGetVersion", {0}), name + " version");
        for (int32_t char_size : {1, 2}) {
            const std::vector<uint8_t> data =
                char_size == 1 ? quarlo_test::bytes(kRead) : gs1_output::wide(kRead, 0x00);
            const uint32_t buffer = m.scratch(static_cast<uint32_t>(10 * data.size() + 64));
            m.write(buffer, data);
            const uint32_t record = m.scratch(sizeof(ScanDataRecord));
            m.write_word(record + offsetof(ScanDataRecord, data), buffer);
            m.write_word(record + offsetof(ScanDataRecord, char_count), static_cast<uint32_t>(data.size() / char_size));
            m.write_word(record + offsetof(ScanDataRecord, char_size), static_cast<uint32_t>(char_size));
            m.write(record + offsetof(ScanDataRecord, code_id), {'I'});
            const scanhost::CallReport r = m.call("QuarloPluginDataEdit", {record});
            expect_clean(r, name + " read");
            EXPECT_TRUE(r.heap.unreleased.empty()) << name;
        }
    }
}

// The local heap chosen, and the host never lets it grow: start-up still
// succeeds (Vandreth's test block is refused), and every read is refused
// with the record left alone.
TEST(HostileHost, LocalHeapThatNeverGrows) {
    for (const std::string &name : quarlo_test::all_plugins()) {
        scanhost::HostOptions options;
        options.heap_selection = 0;
        scanhost::Machine m(quarlo_test::plugin_object(name), options);
        m.set_service_override(refuse(QUARLO_SVC_SBRK, -1, kENOMEM));
        const scanhost::CallReport init = m.init();
        expect_clean(init, name + " init");
        EXPECT_EQ(init.ret, 0) << name;
        for (int32_t char_size : {1, 2}) {
            const std::vector<uint8_t> data =
                char_size == 1 ? quarlo_test::bytes(kRead) : gs1_output::wide(kRead, 0x00);
            const scanhost::ReadReport r = m.data_edit(data, char_size);
            expect_clean(r, name + " read");
            EXPECT_EQ(r.ret, -1) << name;
            EXPECT_FALSE(r.record_changed) << name;
        }
        expect_clean(m.processing_barcode("AINUMON"), name + " menu");
        EXPECT_EQ(m.heap_totals().sbrk_total, 0) << name;
    }
}

}  // namespace
