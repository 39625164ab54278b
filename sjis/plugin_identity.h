// Vandreth's descriptor texts.
#ifndef SJIS_PLUGIN_IDENTITY_H
#define SJIS_PLUGIN_IDENTITY_H

// Texts for Vandreth's descriptor; the contract test expects this same title, short name and minor
// version for the plugin.
constexpr const char *kPluginTitle = "Vandreth";
constexpr const char *kPluginShortName = "Vandreth";
constexpr const char *kPluginVersionMinor = "0";
constexpr const char *kPluginBuildDate = "2014/07/22 15:40:12";
constexpr const char *kPluginExtraText = "UTF-8 to Shift-JIS converter";

#endif
