// The functions of images.h that need the image libraries, as the executable
// has them: each loads the images module on first use and calls the
// module's own (images_module.h). Throws ModuleError when it cannot be loaded.
#include "images/images_module.h"
#include "common/module.h"

namespace scanhost {

namespace {

const ImagesModule &module() {
    static const ImagesModule &m = *static_cast<const ImagesModule *>(module_table(kImagesModule, kImagesModuleEntry));
    return m;
}

}  // namespace

DrawingFormat drawing_format(const std::string &path) { return module().drawing_format(path); }

std::string render_label(const std::string &hri, const std::string &path, const LabelOptions &options) {
    return module().render_label(hri, path, options);
}

std::string render_label_raw(const std::vector<uint8_t> &element_string, const std::string &path,
                             const LabelOptions &options) {
    return module().render_label_raw(element_string, path, options);
}

std::string raw_to_hri(const std::vector<uint8_t> &element_string) { return module().raw_to_hri(element_string); }

void render_menu_sheet(const MenuSheet &sheet, const std::string &path, const MenuSheetOptions &options) {
    module().render_menu_sheet(sheet, path, options);
}

std::vector<MenuKeyword> menu_sheet_keywords(std::vector<MenuKeyword> keywords) {
    return module().menu_sheet_keywords(std::move(keywords));
}

uint8_t code_id_for(const std::string &symbology, const std::string &symbology_identifier) {
    return module().code_id_for(symbology, symbology_identifier);
}

std::string decode_gray(const uint8_t *data, size_t size, GrayImage &image) {
    return module().decode_gray(data, size, image);
}

ImageScan reads_from_image(const std::string &path, std::optional<uint8_t> code_id_override,
                           const ImageLimits &limits, const InReader &in_reader) {
    return module().reads_from_image(path, code_id_override, limits, in_reader);
}

bool image_memory_bounded() { return module().image_memory_bounded(); }

}  // namespace scanhost
