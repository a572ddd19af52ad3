// render.cpp: text and JSON forms of a movie's result.
#include "text/render.h"

#include <algorithm>

#include "kx_swf/extensions.h"
#include "text/code_page_names.h"
#include "text/extension_list.h"
#include "kxhost/utf8.h"

namespace swftext {

namespace {

// Renders a movie's result either as a JSON document or as a block of text lines. RenderMovie
// picks the form: both JSON formats dump what MovieJson builds, while text runs each paragraph
// through AppendOneLine and the header's path through PathLine. The text path replaces line breaks
// and control characters to keep one line per paragraph, whereas JSON leaves them to its own
// escaping. Nothing is kept between calls.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Each 3 bytes become 4 digits, and a short last group is padded with '='. The single byte 0x4D
// gives the group 0x4D0000, whose first two digits are 19 (T) and 16 (Q), hence "TQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast matters where char is signed: a byte from 0x80 up would be sign-extended and push
    // the index past the table.
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string out;
  AppendOneLine(out, text);
  return out;
}

void AppendOneLine(std::string& out, std::string_view text) {
  // Nearly every paragraph holds none of these: it is the line as it is.
  if (std::none_of(text.begin(), text.end(), [](char c) {
        // 0xC2 and 0xE2 only might begin a character to be replaced. Text with other characters
        // under these lead bytes takes the slow path too and comes out unchanged.
        const auto byte = static_cast<uint8_t>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0xC2 || byte == 0xE2;
      })) {
    out += text;
    return;
  }
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    // 0 at the end of the text matches no sequence below, so a lead byte cut off there is copied
    // as it is.
    const auto next =
        i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') {
      // Replaced byte by byte, so CR LF becomes two spaces.
      out += ' ';
    } else if (byte < 0x20 && byte != '\t') {
      out += kReplacementUtf8;
    } else if (byte == 0xC2 && next == 0x85) {
      // Has to be tested before the C1 range below, which includes 0x85 and would make it U+FFFD.
      out += ' ';  // U+0085, next line
      ++i;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += kReplacementUtf8;  // the other C1 controls
      ++i;
    } else if (byte == 0xE2 && i + 2 < text.size() && next == 0x80 &&
               (static_cast<uint8_t>(text[i + 2]) == 0xA8 ||
                static_cast<uint8_t>(text[i + 2]) == 0xA9)) {
      out += ' ';  // U+2028, U+2029
      i += 2;
    } else {
      // Longer characters pass through here one byte at a time. Their continuation bytes lie in
      // 0x80 to 0xBF, so none is mistaken for a lead byte tested above.
      out += text[i];
    }
  }
}

std::string PathLine(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const auto byte = static_cast<uint8_t>(c);
    char32_t code = 0;
    const size_t length =
        byte >= 0x80 ? kxhost::Utf8SequenceAt(path, i, &code) : size_t{0};
    // Below 0xA0 a decoded character is a C1 control; it falls through to the escapes, which take
    // its bytes one by one.
    if (length != 0 && code >= 0xA0) {
      out.append(path, i, length);
      i += length - 1;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escape[8];
      // Four characters and the terminator fit the buffer, since byte is unsigned and never prints
      // more than two digits.
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  return out;
}

namespace {

// Every key is present whatever the entry holds: empty strings and absent numbers become null,
// while an offset of 0 stays 0.
nlohmann::ordered_json IndexJson(const IndexFields& entry) {
  using json = nlohmann::ordered_json;
  auto orNull = [](const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
  };
  auto number = [](const std::optional<uint64_t>& value) {
    return value ? json(*value) : json(nullptr);
  };
  return {{"line", entry.line},
          {"urlkey", orNull(entry.urlKey)},
          {"timestamp", orNull(entry.timestamp)},
          {"url", orNull(entry.url)},
          {"mime", orNull(entry.mime)},
          {"status", orNull(entry.status)},
          {"digest", orNull(entry.digest)},
          {"filename", orNull(entry.filename)},
          {"offset", number(entry.offset)},
          {"length", number(entry.length)}};
}

}  // namespace

// ordered_json keeps insertion order, so the order of the assignments below is the order of the
// keys in the output.
nlohmann::ordered_json MovieJson(const MovieResult& movie) {
  using json = nlohmann::ordered_json;
  // Made an array explicitly, so that a movie without links gives [] and not null.
  json links = json::array();
  for (const Link& link : movie.text.links) {
    links.push_back(
        {{"id", link.id}, {"target", link.target}, {"text", link.text}});
  }
  json document = {{"schema", kSchema}, {"file", movie.path}};
  // A name that is not UTF-8 shows U+FFFD in "file"; its bytes are kept.
  if (!kxhost::IsUtf8(movie.path)) document["file_bytes"] = Base64(movie.path);
  document["status"] = StatusName(movie.status);
  document["message"] =
      movie.message.empty() ? json(nullptr) : json(movie.message);
  document["warnings"] = movie.warnings;
  document["signature"] =
      movie.signature.empty() ? json(nullptr) : json(movie.signature);
  document["version"] = movie.version < 0 ? json(nullptr) : json(movie.version);
  document["extensions"] = ExtensionNames(movie.extensions);
  // The code-pages extension's choice; without it, nothing is said.
  if ((movie.extensions & KX_SWF_EXT_CODE_PAGES) != 0 && movie.filterRan) {
    const std::string name = CodePageName(movie.codePage);
    // A code page that was used but has no name gives null here, while code_page_source still says
    // where it came from.
    document["code_page"] = movie.codePageUsed && !name.empty()
                                ? json(name)
                                : json(nullptr);
    document["code_page_source"] =
        movie.codePageUsed ? json(CodePageSourceName(movie.codePageSource))
                           : json(nullptr);
  }
  document["paragraphs"] = movie.text.paragraphs;
  document["links"] = std::move(links);
  // Only when asked for: without it the document is as it always was.
  if (movie.scriptText) {
    // An empty result still writes [], which tells a search that found nothing from one not asked
    // for, where the key is absent.
    json strings = json::array();
    for (const swfscript::ScriptString& string : *movie.scriptText) {
      strings.push_back({{"text", string.text},
                         {"sink", swfscript::SinkName(string.sink)},
                         {"as", string.as}});
    }
    document["script_text"] = std::move(strings);
  }
  document["errors"] = movie.errors;
  // Taken from the running counters, not from the lists' sizes, so the counts also cover
  // paragraphs that were streamed and not kept.
  document["counts"] = {{"characters", movie.text.characters},
                        {"paragraphs", movie.text.paragraphCount},
                        {"links", movie.text.linkCount},
                        {"bytes", movie.bytes}};
  if (movie.warc) {
    const WarcOrigin& warc = *movie.warc;
    auto orNull = [](const std::string& text) {
      return text.empty() ? json(nullptr) : json(text);
    };
    json origin = {
        {"file", warc.file},
        {"offset", warc.addressable ? json(warc.offset) : json(nullptr)},
        {"length", warc.addressable ? json(warc.length) : json(nullptr)},
        {"record_id", orNull(warc.recordId)},
        {"target_uri", orNull(warc.targetUri)},
        {"date", orNull(warc.date)},
        {"payload_digest", orNull(warc.payloadDigest)},
    };
    // Only revisits carry these two keys; for them a missing value is null, for other records the
    // keys are absent.
    if (movie.status == Status::Revisit) {
      origin["refers_to_target_uri"] = orNull(warc.refersToTargetUri);
      origin["refers_to_date"] = orNull(warc.refersToDate);
    }
    document["warc"] = std::move(origin);
    // Both this and "index" go at the top level of the document, beside "warc" and not inside it.
    if (!warc.duplicateOf.empty()) document["duplicate_of"] = warc.duplicateOf;
    if (warc.index) document["index"] = IndexJson(*warc.index);
  }
  return document;
}

RenderedMovie RenderMovie(const MovieResult& movie,
                          const RenderOptions& options) {
  using json = nlohmann::ordered_json;
  RenderedMovie rendered;
  if (options.format != OutputFormat::Text) {
    // For dump, 2 indents over several lines and -1 puts the whole document on one line, as JSON
    // Lines needs.
    const int indent = options.format == OutputFormat::Json ? 2 : -1;
    // The replace handler turns invalid UTF-8, such as in a path, into U+FFFD; the default handler
    // would throw.
    rendered.text = MovieJson(movie).dump(indent, ' ', false,
                                          json::error_handler_t::replace);
    rendered.text += '\n';
    return rendered;
  }
  // Reached by the text format only, so a refused movie still gets its JSON document. Here block
  // stays false, and no blank line is called for.
  if (!movie.filterRan) return rendered;
  rendered.block = true;
  // A movie of an archive goes by the address it was fetched from.
  if (options.headers) {
    rendered.text = "==> " +
                    PathLine(movie.warc ? movie.warc->targetUri : movie.path) +
                    " <==\n";
  }
  // MovieText::Add fills both lists together, so either choice gives the same number of lines.
  const std::vector<std::string>& lines =
      options.linkTargets ? movie.text.annotated : movie.text.paragraphs;
  for (const std::string& paragraph : lines) {
    AppendOneLine(rendered.text, paragraph);
    rendered.text += '\n';
  }
  // What the scripts show comes after what the movie shows, a line each.
  if (movie.scriptText) {
    for (const swfscript::ScriptString& string : *movie.scriptText) {
      // Script strings are flattened like paragraphs, so a line break inside one cannot split its
      // line.
      AppendOneLine(rendered.text, string.text);
      rendered.text += '\n';
    }
  }
  return rendered;
}

}  // namespace swftext
