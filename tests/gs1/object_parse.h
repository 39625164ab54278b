// One parse with the checker inside an ARM object, through its exported
// Check_GS1_Format, as the end-to-end suites run it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "gs1.h"
#include "gs1_expect.h"
#include "plugin_harness.h"

namespace gs1_cases {

// CheckFormatState as the 32-bit objects lay it out: the same fields, each
// pointer a guest word. An element slot holds no pointer: ElementSlot is
// the guest layout as it stands.
struct GuestCheckFormatState {
    uint32_t source;
    decltype(CheckFormatState::separator) separator;
    decltype(CheckFormatState::mode) mode;
    uint32_t slots;
    decltype(CheckFormatState::count) count;
    decltype(CheckFormatState::error) error;
};

constexpr uint32_t kGuestSlotSize = sizeof(ElementSlot);
constexpr uint32_t kGuestSlotsSize = GS1_SLOT_COUNT * kGuestSlotSize;

// Guest room for one parse at a time: the state, the slot array with one
// slot more that must stay zero, and a text of up to `text_room` bytes.
class ObjectParse {
public:
    explicit ObjectParse(scanhost::Machine &m, uint32_t text_room = 4096)
        : m_(m),
          state_(m.scratch(sizeof(GuestCheckFormatState))),
          slots_(m.scratch(kGuestSlotsSize + kGuestSlotSize)),
          source_(m.scratch(text_room)),
          text_room_(text_room) {}

    // Check_GS1_Format on `read` in rule mode `mode`, from a zeroed state and zeroed slots.
    scanhost::CallReport parse(const std::string &read, int mode) {
        text_.assign(read.begin(), read.end());
        text_.push_back(0);
        if (text_.size() > text_room_) throw std::length_error("read longer than the guest room for it");
        m_.write(source_, text_);
        m_.write(slots_, std::vector<uint8_t>(kGuestSlotsSize + kGuestSlotSize, 0));
        m_.write(state_, std::vector<uint8_t>(sizeof(GuestCheckFormatState), 0));
        m_.write_word(state_ + offsetof(GuestCheckFormatState, source), source_);
        m_.write(state_ + offsetof(GuestCheckFormatState, separator), {GS1_SEPARATOR});
        m_.write(state_ + offsetof(GuestCheckFormatState, mode), {static_cast<uint8_t>(mode)});
        m_.write_word(state_ + offsetof(GuestCheckFormatState, slots), slots_);
        m_.write_word(state_ + offsetof(GuestCheckFormatState, count), static_cast<uint32_t>(read.size()));
        return m_.call("Check_GS1_Format", {state_});
    }

    // Error, count and all 30 slots after the last parse.
    Outcome outcome() const {
        Outcome got;
        got.error = m_.read(state_ + offsetof(GuestCheckFormatState, error), 1)[0];
        got.count = static_cast<int32_t>(m_.read_word(state_ + offsetof(GuestCheckFormatState, count)));
        const std::vector<uint8_t> all = m_.read(slots_, kGuestSlotsSize);
        for (uint32_t k = 0; k < GS1_SLOT_COUNT; ++k) {
            const uint32_t slot = k * kGuestSlotSize;
            got.slots.emplace_back(text_at(all, slot + offsetof(ElementSlot, ai), sizeof(ElementSlot::ai)),
                                   text_at(all, slot + offsetof(ElementSlot, data), sizeof(ElementSlot::data)));
        }
        return got;
    }

    // The slot after the array's end: no parse may write it.
    std::vector<uint8_t> spare_slot() const { return m_.read(slots_ + kGuestSlotsSize, kGuestSlotSize); }

    // The text as the object left it, and as it was given.
    std::vector<uint8_t> text_now() const { return m_.read(source_, static_cast<uint32_t>(text_.size())); }
    const std::vector<uint8_t> &text() const { return text_; }

private:
    static std::string text_at(const std::vector<uint8_t> &bytes, size_t from, size_t width) {
        std::string out;
        for (size_t i = from; i < from + width && bytes[i] != 0; ++i) out += static_cast<char>(bytes[i]);
        return out;
    }

    scanhost::Machine &m_;
    uint32_t state_, slots_, source_, text_room_;
    std::vector<uint8_t> text_;
};

}  // namespace gs1_cases
