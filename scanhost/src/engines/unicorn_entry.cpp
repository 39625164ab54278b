// The Unicorn module's entry (unicorn_module.h), linked into the module only.
#include "engines/unicorn_module.h"

extern "C" __attribute__((visibility("default"))) const void *scanhost_unicorn_module() {
    static const scanhost::UnicornModule table{scanhost::make_unicorn_engine};
    return &table;
}
