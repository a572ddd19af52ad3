// json_probe: checks swftext's JSON output and picks fields out of it.
//
//   json_probe FIELD...  < documents
//
// Reads every JSON document on standard input (a stream of documents, as
// --json and --jsonl write them) and prints one line per document: the
// fields asked for, tab-separated. A field is a dotted path ("status",
// "counts.paragraphs", "links.0.target"); a path ending in '#' gives the
// number of elements ("paragraphs#"). A string prints as its text, null as
// "null", anything else as compact JSON; a path that is not there prints
// "<none>". Exit status 1 when the input is not a stream of JSON objects,
// 0 otherwise.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::string Pick(const json& document, std::string path) {
  const bool count = !path.empty() && path.back() == '#';
  if (count) path.pop_back();
  const json* at = &document;
  size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    const size_t dot = path.find('.', start);
    const std::string key =
        path.substr(start, dot == std::string::npos ? dot : dot - start);
    if (at->is_object() && at->contains(key)) {
      at = &(*at)[key];
    } else if (at->is_array() && !key.empty() &&
               key.find_first_not_of("0123456789") == std::string::npos &&
               std::stoul(key) < at->size()) {
      at = &(*at)[std::stoul(key)];
    } else {
      return "<none>";
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (count) return std::to_string(at->size());
  if (at->is_string()) return at->get<std::string>();
  return at->dump();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> fields(argv + 1, argv + argc);
  std::cin >> std::ws;
  while (std::cin.peek() != EOF) {
    json document;
    try {
      std::cin >> document;
    } catch (const json::exception& e) {
      std::fprintf(stderr, "json_probe: %s\n", e.what());
      return 1;
    }
    if (!document.is_object()) {
      std::fprintf(stderr, "json_probe: a document is not an object\n");
      return 1;
    }
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += '\t';
      line += Pick(document, fields[i]);
    }
    std::puts(line.c_str());
    std::cin >> std::ws;
  }
  return 0;
}
