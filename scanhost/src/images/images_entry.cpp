// The images module's entry (images_module.h), linked into the module only.
#include "images/images_module.h"

extern "C" __attribute__((visibility("default"))) const void *scanhost_images_module() {
    using namespace scanhost;
    static const ImagesModule table{drawing_format, render_label,        render_label_raw, raw_to_hri,
                                    render_menu_sheet, menu_sheet_keywords, code_id_for,      decode_gray,
                                    reads_from_image, image_memory_bounded};
    return &table;
}
