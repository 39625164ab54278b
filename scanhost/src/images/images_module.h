// The images module (common/module.h): zint, cairo, zxing-cpp, libpng and
// libjpeg are loaded only by the commands that make or read images. The
// module's entry returns this table of the functions of images.h that need
// them; images_loader.cpp gives the executable those functions through it.
#pragma once

#include "images/images.h"

namespace scanhost {

struct ImagesModule {
    DrawingFormat (*drawing_format)(const std::string &);
    std::string (*render_label)(const std::string &, const std::string &, const LabelOptions &);
    std::string (*render_label_raw)(const std::vector<uint8_t> &, const std::string &, const LabelOptions &);
    std::string (*raw_to_hri)(const std::vector<uint8_t> &);
    void (*render_menu_sheet)(const MenuSheet &, const std::string &, const MenuSheetOptions &);
    std::vector<MenuKeyword> (*menu_sheet_keywords)(std::vector<MenuKeyword>);
    uint8_t (*code_id_for)(const std::string &, const std::string &);
    std::string (*decode_gray)(const uint8_t *, size_t, GrayImage &);
    ImageScan (*reads_from_image)(const std::string &, std::optional<uint8_t>, const ImageLimits &, const InReader &);
    bool (*image_memory_bounded)();
};

constexpr const char *kImagesModule = "images";
constexpr const char *kImagesModuleEntry = "scanhost_images_module";

}  // namespace scanhost
