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
/* Text in its author's code page: the 8-bit codes of fonts, the Shift-JIS
 * codes of wide fonts and the edit and HTML text of movies before Flash 6
 * decoded through the movie's Windows code page (KX_SWF_OPTION_CODE_PAGE).
 * Name: "code-pages". */
#define KX_SWF_EXT_CODE_PAGES 0x8u

/* Every bit this version of the filter reads. */
#define KX_SWF_EXT_KNOWN                                                   \
  (KX_SWF_EXT_DEFINEFONT3 | KX_SWF_EXT_WORD_SPACES |                       \
   KX_SWF_EXT_TEXT_AS_WRITTEN | KX_SWF_EXT_CODE_PAGES)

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
    {KX_SWF_EXT_WORD_SPACES, "word-spaces"},        \
    {KX_SWF_EXT_TEXT_AS_WRITTEN, "text-as-written"}, \
    {KX_SWF_EXT_CODE_PAGES, "code-pages"}           \
  }

/* The code page of the code-pages extension. Looked up, like the
 * extensions option, once at the start of every VwStreamOpen given a
 * reader, right after it and only when KX_SWF_EXT_CODE_PAGES is on; the
 * first four bytes, little-endian: a Windows code page number (874,
 * 1250-1258, 932, 936, 949, 950) that the movie is read in whatever it
 * says; 0, unset or a number the filter does not know: the movie's own
 * evidence (font names, language codes, Shift-JIS codes), else 1252;
 * KX_SWF_CODE_PAGE_RAW: the movie's evidence, else each byte of 0x80 or
 * more of 8-bit text as the character KX_SWF_RAW_BYTE_BASE + byte, for a
 * host that detects the code page from the bytes itself. */
#define KX_SWF_OPTION_CODE_PAGE 0x4B580002u
#define KX_SWF_CODE_PAGE_RAW 1u
#define KX_SWF_RAW_BYTE_BASE 0xF700u

/* How the code page was chosen (KxSwfCodePageInfo.source). */
enum {
  KX_SWF_CODE_PAGE_FROM_OPTION = 1,   /* KX_SWF_OPTION_CODE_PAGE */
  KX_SWF_CODE_PAGE_FROM_NAME = 2,     /* a font name's charset suffix */
  KX_SWF_CODE_PAGE_FROM_LANGUAGE = 3, /* a font's language code */
  KX_SWF_CODE_PAGE_FROM_CODES = 4,    /* a wide font's Shift-JIS codes */
  KX_SWF_CODE_PAGE_DEFAULT = 5,       /* no evidence: 1252 */
  KX_SWF_CODE_PAGE_FROM_RAW = 6       /* no evidence: raw bytes delivered */
};

/* What VwDoSpecial(KX_SWF_SPECIAL_CODE_PAGE, &info, proc) answers of the
 * open document, at any time from VwStreamOpen to VwStreamClose: 1 and
 * info filled in when the code-pages extension is on, else 0 and info
 * untouched. codePage is 0 until a choice is made and for raw bytes; used
 * is 1 once 8-bit text has been decoded through it. */
typedef struct KxSwfCodePageInfo {
  uint32_t codePage;
  uint32_t source;
  uint32_t used;
} KxSwfCodePageInfo;

#define KX_SWF_SPECIAL_CODE_PAGE ((void *)(uintptr_t)0x4B580002u)

#endif /* KX_SWF_EXTENSIONS_H */
