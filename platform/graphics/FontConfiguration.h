#pragma once

#include <fontconfig/fontconfig.h>
#include <string_view>

struct _PangoAttrList;

namespace gfx {

// The fontconfig configuration every text is drawn with, Pango's layouts
// and the SVG renderer's alike: the program's own, made the current one at
// the first call (which must come before the first text is laid out or an
// SVG with text is drawn). It holds the faces of the Debian packages the
// program depends on, chosen and sized by its own rules whatever the
// system's or the user's configuration says, so a text is the same pixels on
// every machine:
// - the face the text asks for (PT Sans; DejaVu Sans for the system font);
// - for what that face lacks, faces drawn like PT Sans: a Greek, Hebrew or
//   Arabic run (marked by markScriptLanguages) in the Noto face of its
//   script; then DejaVu Sans; then WenQuanYi Micro Hei for Chinese,
//   Japanese and Korean; then Noto's faces for one-line texts (the scripts
//   of India and South-East Asia: Devanagari, Tamil, Thai...), whose lines
//   are no taller than PT Sans's; then the rest of Noto;
// - those fallback faces at the size that gives their small letters PT
//   Sans's height, so a name in Greek is as large as the one in Latin
//   letters beside it, and in the weight asked for (made bolder where a face
//   has no bold).
// Never null: should the program's configuration fail to load, the
// system's is used.
FcConfig* programFontConfig();

// Marks the runs of `text` in the scripts whose faces programFontConfig()
// chooses by language (Greek, Hebrew, Arabic) with that language, so the
// choice follows the text alone: unmarked, Pango takes a run's language from
// the locale and the LANGUAGE variable.
void markScriptLanguages(std::string_view text, _PangoAttrList* attributes);

} // namespace gfx
