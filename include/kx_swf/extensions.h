/*
 * extensions.h: the filter's extensions option.
 *
 * Without it the filter reads what the classic Flash text model reads:
 * DefineFont2 and DefineFontInfo fonts, static text, edit text and HTML text
 * exactly as their first bytes give them. Real movies need more (most static
 * text since Flash 8 is set in DefineFont3 fonts; some tools keep word spaces
 * only in glyph positions; authors write entities and UTF-8). Each of these
 * readings is an extension that a host turns on with one bit of this option.
 *
 * The option: id KX_SWF_OPTION_EXTENSIONS in the host's option store
 * (UTGetGlobalOption), a value whose first four bytes, little-endian, are the
 * bits. The filter looks it up once at the start of every VwStreamOpen that
 * is given a reader, before any other host call of that open; an option that
 * is not set means no extension. The bits hold for that document until its
 * next open: a restored SaveRecord and VwStreamSeek keep them.
 *
 * Set only the bits listed here; the others are reserved and ignored today,
 * but a later filter may give them a meaning.
 *
 * A SaveRecord is valid only under the bits in force when it was taken:
 * restore it into a document opened under the same bits.
 *
 * This header is valid C99 and C++.
 */
#ifndef KX_SWF_EXTENSIONS_H
#define KX_SWF_EXTENSIONS_H

#include <stdint.h>

#define KX_SWF_OPTION_EXTENSIONS 0x4B580001u

/* Static text set in DefineFont3 fonts (tag 75), read as DefineFont2 fonts
 * are. Name: "definefont3". */
#define KX_SWF_EXT_DEFINEFONT3 0x1u
/* A space where a gap between glyphs on a line is a word space (tools that
 * keep spaces only in glyph positions). Name: "word-spaces". */
#define KX_SWF_EXT_WORD_SPACES 0x2u
/* Edit text and HTML text as their author wrote them: entities, case-blind
 * tags and attributes, paragraphs, UTF-8 or single-byte text by the movie's
 * version. Name: "text-as-written". */
#define KX_SWF_EXT_TEXT_AS_WRITTEN 0x4u

/* Every bit this version of the filter reads. */
#define KX_SWF_EXT_KNOWN (KX_SWF_EXT_DEFINEFONT3 | KX_SWF_EXT_TEXT_AS_WRITTEN)

/* One extension's bit and its short name, the name used by swftext, in JSON
 * and by the text APIs. KX_SWF_EXTENSION_NAMES lists the bits of
 * KX_SWF_EXT_KNOWN: static const KxSwfExtensionName names[] =
 * KX_SWF_EXTENSION_NAMES; */
typedef struct KxSwfExtensionName {
  uint32_t bit;
  const char *name;
} KxSwfExtensionName;

#define KX_SWF_EXTENSION_NAMES                      \
  {                                                 \
    {KX_SWF_EXT_DEFINEFONT3, "definefont3"},        \
    {KX_SWF_EXT_TEXT_AS_WRITTEN, "text-as-written"} \
  }

#endif /* KX_SWF_EXTENSIONS_H */
