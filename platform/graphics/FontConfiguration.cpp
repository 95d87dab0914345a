#include "platform/graphics/FontConfiguration.h"

#include <pango/pango.h>

namespace gfx {

namespace {

// The faces come from Debian's packages: PT Sans from fonts-paratype, DejaVu
// Sans from fonts-dejavu-core and fonts-dejavu-extra (its oblique), Noto from
// fonts-noto-core and fonts-noto-ui-core (the "UI" faces for one-line texts,
// drawn within the height of a Latin line), WenQuanYi Micro Hei from
// fonts-wqy-microhei.
//
// Every family named here is bound strongly, so a run's language never puts
// a face before another the list names first. PT Sans's small letters are
// 500/1000 of its size, Noto's and WenQuanYi Micro Hei's 536/1000: drawn at
// 500/536 of the size asked for, theirs are as high as PT Sans's (and their
// strokes as wide: Noto Sans Bold's stems at that size are within a tenth of
// PT Sans Bold's, DejaVu Sans Bold's were two fifths wider at the full
// size). The last two rules are fontconfig's own for faces without an
// italic or a bold.
constexpr char kConfiguration[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/paratype</dir>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <dir>/usr/share/fonts/truetype/wqy</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <config><rescan><int>0</int></rescan></config>

  <match target="pattern">
    <test name="lang"><string>el</string></test>
    <edit name="family" mode="append" binding="strong"><string>Noto Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="lang"><string>he</string></test>
    <edit name="family" mode="append" binding="strong"><string>Noto Sans Hebrew</string></edit>
  </match>
  <match target="pattern">
    <test name="lang"><string>ar</string></test>
    <edit name="family" mode="append" binding="strong"><string>Noto Sans Arabic UI</string></edit>
  </match>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="strong">
      <string>DejaVu Sans</string>
      <string>WenQuanYi Micro Hei</string>
      <string>Noto Sans Bengali UI</string>
      <string>Noto Sans Devanagari UI</string>
      <string>Noto Sans Gujarati UI</string>
      <string>Noto Sans Gurmukhi UI</string>
      <string>Noto Sans Kannada UI</string>
      <string>Noto Sans Khmer UI</string>
      <string>Noto Sans Lao UI</string>
      <string>Noto Sans Malayalam UI</string>
      <string>Noto Sans Myanmar UI</string>
      <string>Noto Sans Oriya UI</string>
      <string>Noto Sans Sinhala UI</string>
      <string>Noto Sans Tamil UI</string>
      <string>Noto Sans Telugu UI</string>
      <string>Noto Sans Thai UI</string>
    </edit>
  </match>

  <match target="font">
    <test name="family" compare="contains"><string>Noto</string></test>
    <edit name="pixelsize" mode="assign"><times><name>pixelsize</name><double>0.9328</double></times></edit>
  </match>
  <match target="font">
    <test name="family"><string>WenQuanYi Micro Hei</string></test>
    <edit name="pixelsize" mode="assign"><times><name>pixelsize</name><double>0.9328</double></times></edit>
  </match>

  <match target="font">
    <test name="slant"><const>roman</const></test>
    <test target="pattern" name="slant" compare="not_eq"><const>roman</const></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name><matrix><double>1</double><double>0.2</double><double>0</double><double>1</double></matrix></times>
    </edit>
    <edit name="slant" mode="assign"><const>oblique</const></edit>
    <edit name="embeddedbitmap" mode="assign"><bool>false</bool></edit>
  </match>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>
)";

FcConfig* loadProgramFontConfig() {
    FcConfig* config = FcConfigCreate();
    if (!config)
        return FcConfigGetCurrent();
    // Made current, it lists the folders' fonts (from fontconfig's caches)
    // and takes a reference of its own, which lasts as long as the process.
    const bool loaded =
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfiguration), FcTrue) &&
        FcConfigSetCurrent(config);
    FcConfigDestroy(config);
    return loaded ? config : FcConfigGetCurrent();
}

const char* languageOf(PangoScript script) {
    switch (script) {
    case PANGO_SCRIPT_GREEK:
        return "el";
    case PANGO_SCRIPT_HEBREW:
        return "he";
    case PANGO_SCRIPT_ARABIC:
        return "ar";
    default:
        return nullptr;
    }
}

} // namespace

FcConfig* programFontConfig() {
    static FcConfig* const config = loadProgramFontConfig();
    return config;
}

void markScriptLanguages(std::string_view text, PangoAttrList* attributes) {
    PangoScriptIter* it = pango_script_iter_new(text.data(), int(text.size()));
    do {
        const char* start = nullptr;
        const char* end = nullptr;
        PangoScript script = PANGO_SCRIPT_COMMON;
        pango_script_iter_get_range(it, &start, &end, &script);
        if (const char* language = languageOf(script)) {
            PangoAttribute* attribute = pango_attr_language_new(pango_language_from_string(language));
            attribute->start_index = guint(start - text.data());
            attribute->end_index = guint(end - text.data());
            pango_attr_list_insert(attributes, attribute);
        }
    } while (pango_script_iter_next(it));
    pango_script_iter_free(it);
}

} // namespace gfx
