// html_text.h: the HTML initial text of an edit-text field.
#pragma once

#include "kx_swf/filter_abi.h"
#include "swf/bounded_bytes.h"

namespace kx {

// Delivers an HTML text: UTF-8 characters, a paragraph break for each P tag
// with attributes, hyperlink runs for anchors with a target; every other
// tag is dropped and entities are not decoded. Ends after the terminating
// zero byte (also one met inside a tag or a multi-byte sequence). When the
// bytes end first it reports SOError(9) once.
//
// With the text-as-written extension: tags and attributes as HTML has them
// (<p>, <li> and <br> as breaks, the href of an anchor as its target),
// entities decoded, characters in the movie's encoding, and a link still
// open at the end ended there (SOTagEnd, linkCounter advanced).
void DoHtmlText(BoundedBytes& bytes, Proc& proc);

}  // namespace kx
