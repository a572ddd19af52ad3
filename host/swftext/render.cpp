// render.cpp: text and JSON forms of a movie's result.
#include "swftext/render.h"

#include "swftext/extension_list.h"

namespace swftext {

// Turns a movie's result into the string to print. RenderMovie is the way in: for the JSON formats
// it dumps the document MovieJson builds, and for text it writes the annotated paragraphs, passing
// each through OneLine so that the only newlines among them are the ones it adds itself. JSON
// keeps line breaks inside paragraphs, as OneLine is not applied there.
std::string OneLine(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    // Each byte is replaced on its own, so CR LF becomes two spaces, while the UTF-8 sequences
    // below shrink to one space.
    if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<uint8_t>(text[i + 1]) == 0x85) {
      out += ' ';  // U+0085, next line
      ++i;
    } else if (byte == 0xE2 && i + 2 < text.size() &&
               static_cast<uint8_t>(text[i + 1]) == 0x80 &&
               (static_cast<uint8_t>(text[i + 2]) == 0xA8 ||
                static_cast<uint8_t>(text[i + 2]) == 0xA9)) {
      out += ' ';  // U+2028, U+2029
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

nlohmann::ordered_json MovieJson(const MovieResult& movie) {
  using json = nlohmann::ordered_json;
  json links = json::array();
  for (const Link& link : movie.text.links) {
    links.push_back(
        {{"id", link.id}, {"target", link.target}, {"text", link.text}});
  }
  // The counts come from their own fields, not from the array sizes: a streamed result holds no
  // paragraphs but still has its counts.
  json document = {
      {"file", movie.path},
      {"status", StatusName(movie.status)},
      {"message", movie.message.empty() ? json(nullptr) : json(movie.message)},
      {"signature",
       movie.signature.empty() ? json(nullptr) : json(movie.signature)},
      {"version", movie.version < 0 ? json(nullptr) : json(movie.version)},
      {"extensions", ExtensionNames(movie.extensions)},
      {"paragraphs", movie.text.paragraphs},
      {"links", std::move(links)},
      {"errors", movie.errors},
      {"counts",
       {{"characters", movie.text.characters},
        {"paragraphs", movie.text.paragraphCount},
        {"links", movie.text.linkCount},
        {"bytes", movie.bytes}}},
  };
  return document;
}

RenderedMovie RenderMovie(const MovieResult& movie, OutputFormat format,
                          bool headers) {
  using json = nlohmann::ordered_json;
  RenderedMovie rendered;
  if (format != OutputFormat::Text) {
    // File names need not be UTF-8; what is not becomes U+FFFD.
    const int indent = format == OutputFormat::Json ? 2 : -1;
    // An indent of -1 keeps the document on one line. The default error handler would throw on
    // bytes that are not UTF-8.
    rendered.text = MovieJson(movie).dump(indent, ' ', false,
                                          json::error_handler_t::replace);
    rendered.text += '\n';
    return rendered;
  }
  if (!movie.filterRan) return rendered;
  // Set even when the movie has no paragraphs, so a block's text can be empty.
  rendered.block = true;
  if (headers) rendered.text = "==> " + movie.path + " <==\n";
  for (const std::string& paragraph : movie.text.annotated) {
    rendered.text += OneLine(paragraph);
    rendered.text += '\n';
  }
  return rendered;
}

}  // namespace swftext
