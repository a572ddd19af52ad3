// movie_writer.cpp: text lines as they come; JSON around its kept items.
#include "cli/movie_writer.h"

#include <nlohmann/json.hpp>

namespace swftext {

namespace {

using json = nlohmann::ordered_json;

int Indent(OutputFormat format) {
  return format == OutputFormat::Json ? 2 : -1;
}

std::string Dump(const json& value, OutputFormat format) {
  // File names need not be UTF-8; what is not becomes U+FFFD.
  return value.dump(Indent(format), ' ', false, json::error_handler_t::replace);
}

}  // namespace

MovieWriter::MovieWriter(OrderedOutput& output, OrderedOutput::Channel& channel,
                         const RenderOptions& options, std::string path,
                         uint64_t documentBytes)
    : output_(output),
      channel_(channel),
      options_(options),
      path_(std::move(path)),
      paragraphs_(documentBytes) {}

void MovieWriter::Keep(std::string_view item) {
  std::string error;
  if (!paragraphs_.Append(item.data(), item.size(), &error)) {
    output_.NoteSpoolFailed();
  }
}

void MovieWriter::BeginText() {
  begun_ = true;
  output_.BeginBlock(channel_);
  if (options_.headers) {
    output_.Write(channel_, "==> " + PathLine(path_) + " <==\n");
  }
}

void MovieWriter::Add(const Paragraph& paragraph) {
  if (options_.format == OutputFormat::Text) {
    if (!begun_) BeginText();
    // One line kept for every paragraph: its room is reused.
    line_.clear();
    AppendOneLine(line_,
                  options_.linkTargets ? paragraph.annotated : paragraph.text);
    line_ += '\n';
    output_.Write(channel_, line_);
    return;
  }
  // Items of the paragraphs array as the whole document's dump lays them
  // out: on lines of their own at the second level when indented.
  if (items_++ > 0) {
    Keep(options_.format == OutputFormat::Json ? ",\n    " : ",");
  }
  Keep(Dump(json(paragraph.text), options_.format));
  links_.insert(links_.end(), paragraph.links.begin(), paragraph.links.end());
}

void MovieWriter::Finish(const MovieResult& result) {
  if (options_.format == OutputFormat::Text) {
    if (result.filterRan && !begun_) BeginText();
    // What the scripts show follows what the movie shows.
    if (result.scriptText) {
      for (const swfscript::ScriptString& string : *result.scriptText) {
        line_.clear();
        AppendOneLine(line_, string.text);
        line_ += '\n';
        output_.Write(channel_, line_);
      }
    }
    return;
  }
  // The document with an empty paragraphs array, the items put in its
  // place. No string of the dump can hold the key's text with its quotes
  // unescaped, so the first match is the key.
  // The paragraphs were handed on, their links kept here.
  MovieResult whole = result;
  whole.text.links = std::move(links_);
  const std::string document = Dump(MovieJson(whole), options_.format) + '\n';
  const std::string key = options_.format == OutputFormat::Json
                              ? "\"paragraphs\": ["
                              : "\"paragraphs\":[";
  const size_t at = document.find(key + "]");
  if (at == std::string::npos || items_ == 0) {
    output_.Write(channel_, document);
    return;
  }
  const size_t open = at + key.size();
  output_.Write(channel_, std::string_view(document).substr(0, open));
  if (options_.format == OutputFormat::Json) output_.Write(channel_, "\n    ");
  output_.Write(channel_, paragraphs_);
  if (options_.format == OutputFormat::Json) output_.Write(channel_, "\n  ");
  output_.Write(channel_, std::string_view(document).substr(open));
}

}  // namespace swftext
