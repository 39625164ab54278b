// The descriptor `_this_plugin`: the one object the firmware looks up by
// name. Its texts come from the deliverable's identity; it is built at
// compile time, so the object carries it as plain initialised data.
#include "plugin_api.h"
#include "plugin_identity.h"

namespace {

constexpr void put_text(char *field, const char *text, const char *suffix = "") {
    int i = 0;
    for (; *text; ++text) field[i++] = *text;
    for (; *suffix; ++suffix) field[i++] = *suffix;
}

constexpr PluginDescriptor make_descriptor() {
    PluginDescriptor d{};
    put_text(d.title, kPluginTitle);
    d.header_word = 1;
    d.init = &init_plugin;
    d.cleanup = &cleanup_plugin;
    d.spare_word = 0;
    d.tag[0] = 0x2F;
    d.tag[1] = 0x6B;
    put_text(d.vendor, "Halvorn");
    put_text(d.version_major, "1");
    put_text(d.version_minor, kPluginVersionMinor);
    put_text(d.version_revision, "0");
    put_text(d.extra_text, kPluginExtraText);
    put_text(d.build_date, kPluginBuildDate);
    put_text(d.short_name, kPluginShortName);
    put_text(d.file_name, kPluginShortName, ".plugin");
    return d;
}

}  // namespace

extern "C" {
__attribute__((section(QUARLO_DESCRIPTOR_SECTION), used)) PluginDescriptor _this_plugin = make_descriptor();
}
