// What the descriptor says about a GS1 deliverable.
#ifndef GS1_PLUGIN_IDENTITY_H
#define GS1_PLUGIN_IDENTITY_H

#include "variants.h"

constexpr const char *kPluginTitle = kVariant.title;
constexpr const char *kPluginShortName = kVariant.short_name;
constexpr const char *kPluginVersionMinor = "6";
constexpr const char *kPluginBuildDate = "2013/03/04 10:21:36";
constexpr const char *kPluginExtraText = "GS1 element-string checker";

#endif
