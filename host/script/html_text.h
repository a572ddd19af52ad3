// html_text.h: the text of an HTML string a script gives a field.
//
// Read the way edit text as written is read: tags are dropped, a
// paragraph (`</p>`, `<br>`, `</li>`) ends a line, the five XML entities,
// &nbsp; and numeric references become their characters, and runs of
// white space inside a line become one space. TLF TextFlow markup reads
// the same way (its `<p>` and `<span>` elements).
#pragma once

#include <string>
#include <string_view>

namespace swfscript {

// The lines of html joined by '\n', each trimmed; empty lines dropped.
std::string HtmlToText(std::string_view html);

// Whether a string is TLF markup: it begins, after white space, with a
// TextFlow element.
bool IsTextFlowMarkup(std::string_view text);

}  // namespace swfscript
