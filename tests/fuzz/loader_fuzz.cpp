// scanhost's loader on any bytes (seeded with the eight objects and the
// loader's fixtures): an object is refused with a LoadError or loads; one
// that loads is started on a machine with a small budget, and once
// registered gets a read and a menu text. scanhost may refuse or report a
// fault of the object's code; it must never crash, abort or hang.
#include <new>
#include <vector>

#include "fuzz_input.h"
#include "machine/machine.h"

namespace {

void start(const scanhost::PluginObject &object) {
    scanhost::HostOptions options;
    options.instruction_budget = 2'000'000;
    scanhost::Machine m(object, options);
    const scanhost::CallReport init = m.init();
    if (init.fault || !m.registered()) return;
    m.data_edit({'0', '1', '0', '4', '9', '1', '2'});
    m.processing_barcode("AINUMON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::optional<scanhost::PluginObject> object;
    try {
        object = scanhost::PluginObject::load_bytes(std::vector<uint8_t>(data, data + size));
    } catch (const scanhost::LoadError &) {
        return 0;
    }
    try {
        start(*object);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        // A clear refusal to run the object (an entry table that cannot be
        // read, say) is an answer, not a crash.
    }
    return 0;
}
