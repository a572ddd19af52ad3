// movie_record.cpp: building and freeing kx_swf_text_movie.
#include "textapi/movie_record.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kx_swf/extensions.h"
#include "text/code_page_names.h"
#include "text/render.h"

namespace kxtext {

namespace {

// Turns a C++ movie result into one flat C struct whose pointers lead into heap storage kept
// beside it. NewMovie first moves the result into a Storage, then builds arrays of views over the
// strings there, and last fills the struct from those arrays. The order matters: a view is a bare
// pointer and length, so what it points to must not move or change once it is taken. FreeMovie
// undoes all this from the struct's address alone.
struct Storage {
  swftext::MovieResult result;
  std::vector<kx_swf_text_string> paragraphs;
  std::vector<kx_swf_text_string> annotated;
  std::vector<kx_swf_text_link> links;
  std::vector<kx_swf_text_string> warnings;
  std::vector<kx_swf_text_script_string> scriptText;
  std::string json;
  kx_swf_text_warc warc;
  std::string codePage;  // the name code_page points to
};

// The storage pointer is raw, so deleting a Record does not free its Storage; FreeMovie deletes
// both.
struct Record {
  kx_swf_text_movie movie;
  Storage* storage;
};
// The movie's address is the record's.
static_assert(std::is_standard_layout_v<Record>);
// FreeMovie casts a movie pointer straight back to a Record, so a member placed before movie must
// stop the build here.
static_assert(offsetof(Record, movie) == 0);

// An empty string becomes null here, while StringView gives a non-null pointer with size 0.
const char* OrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

kx_swf_text_status StatusOf(swftext::Status status) {
  switch (status) {
    case swftext::Status::Ok:
      return KX_SWF_TEXT_OK;
    case swftext::Status::NoText:
      return KX_SWF_TEXT_NO_TEXT;
    case swftext::Status::Damaged:
      return KX_SWF_TEXT_DAMAGED;
    case swftext::Status::Revisit:
      return KX_SWF_TEXT_REVISIT;
    case swftext::Status::Error:
      return KX_SWF_TEXT_ERROR;
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new one is not handled.
  return KX_SWF_TEXT_ERROR;
}

}  // namespace

// Borrows the characters: the view dangles once text is destroyed or changed.
kx_swf_text_string StringView(const std::string& text) {
  return {text.c_str(), text.size()};
}

kx_swf_text_link LinkView(const swftext::Link& link) {
  return {link.id, StringView(link.target), StringView(link.text)};
}

namespace {

kx_swf_text_warc WarcView(const swftext::WarcOrigin& origin) {
  kx_swf_text_warc warc{};
  warc.size = sizeof warc;
  warc.file = StringView(origin.file);
  warc.offset = origin.offset;
  warc.length = origin.length;
  warc.addressable = origin.addressable ? 1 : 0;
  warc.record_id = StringView(origin.recordId);
  warc.target_uri = StringView(origin.targetUri);
  warc.date = StringView(origin.date);
  warc.payload_digest = StringView(origin.payloadDigest);
  warc.refers_to_target_uri = StringView(origin.refersToTargetUri);
  warc.refers_to_date = StringView(origin.refersToDate);
  return warc;
}

}  // namespace

kx_swf_text_movie* NewMovie(swftext::MovieResult result, uint32_t jsonForm) {
  auto storage = std::make_unique<Storage>();
  storage->result = std::move(result);
  // Views must come from this stored result, not the parameter: short strings may keep their
  // characters inside the string object, which ends with the call.
  const swftext::MovieResult& r = storage->result;
  if (jsonForm != KX_SWF_TEXT_JSON_NONE) {
    // File names need not be UTF-8; what is not becomes U+FFFD.
    storage->json = swftext::MovieJson(r).dump(
        jsonForm == KX_SWF_TEXT_JSON_INDENTED ? 2 : -1, ' ', false,
        nlohmann::ordered_json::error_handler_t::replace);
  }
  // push_back may move these arrays as they grow, so their data() is taken only after the loops.
  for (const std::string& paragraph : r.text.paragraphs) {
    storage->paragraphs.push_back(StringView(paragraph));
  }
  for (const std::string& paragraph : r.text.annotated) {
    storage->annotated.push_back(StringView(paragraph));
  }
  for (const swftext::Link& link : r.text.links) {
    storage->links.push_back(LinkView(link));
  }
  for (const std::string& warning : r.warnings) {
    storage->warnings.push_back(StringView(warning));
  }

  if (r.scriptText) {
    for (const swfscript::ScriptString& string : *r.scriptText) {
      storage->scriptText.push_back({StringView(string.text),
                                     swfscript::SinkName(string.sink),
                                     string.as, 0});
    }
  }

  auto record = std::make_unique<Record>();
  kx_swf_text_movie& m = record->movie;
  // Zeroing first leaves the fields that are set conditionally below, such as json, warc and
  // code_page, null or empty when their condition fails.
  m = kx_swf_text_movie{};
  m.size = sizeof m;
  m.file = StringView(r.path);
  m.status = StatusOf(r.status);
  m.status_name = swftext::StatusName(r.status);
  m.message = OrNull(r.message);
  m.signature = OrNull(r.signature);
  m.version = r.version;
  m.stopped = r.cancelled ? 1 : 0;
  m.filter_ran = r.filterRan ? 1 : 0;
  m.extensions = r.extensions;
  m.paragraphs = storage->paragraphs.data();
  m.paragraph_count = storage->paragraphs.size();
  m.annotated = storage->annotated.data();
  m.links = storage->links.data();
  m.link_count = storage->links.size();
  m.errors = r.errors.data();
  m.error_count = r.errors.size();
  m.counts = {r.text.characters, r.text.paragraphCount, r.text.linkCount,
              r.bytes};
  if (!storage->json.empty()) m.json = StringView(storage->json);
  m.warnings = storage->warnings.data();
  m.warning_count = storage->warnings.size();
  if (r.warc) {
    // The struct is kept in the storage because m.warc points to it after this call returns.
    storage->warc = WarcView(*r.warc);
    m.warc = &storage->warc;
  }
  if (!storage->scriptText.empty()) {
    m.script_text = storage->scriptText.data();
    m.script_text_count = storage->scriptText.size();
  }
  if ((r.extensions & KX_SWF_EXT_CODE_PAGES) != 0 && r.codePageUsed) {
    storage->codePage = swftext::CodePageName(r.codePage);
    if (!storage->codePage.empty()) {
      m.code_page = storage->codePage.c_str();
      m.code_page_source = swftext::CodePageSourceName(r.codePageSource);
    }
  }
  // Ownership leaves the smart pointers only here, after the last step that can throw; an earlier
  // exception frees both objects.
  record->storage = storage.release();
  return &record.release()->movie;
}

void FreeMovie(kx_swf_text_movie* movie) {
  if (movie == nullptr) return;
  auto* record = reinterpret_cast<Record*>(movie);
  // The storage goes first, as its pointer is read from the record.
  delete record->storage;
  delete record;
}

}  // namespace kxtext
