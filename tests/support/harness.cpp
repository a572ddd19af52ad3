// harness.cpp: the linked filter and helpers for running movies.
#include "support/harness.h"

#include "kxtest/linked_filter.h"

namespace kxtest {

// Builds small movies, runs them in memory through the linked filter and gathers what it reports.
// The run helpers pair a fresh stream family and file with a transcript, hand them to ReadDocument
// and return part of the record. The builders make font and text tags from one shared alphabet,
// and a scoped object holds a global option during a run.
const kxhost::FilterApi& Api() { return kxhost::LinkedFilter(); }

TracedFamily::TracedFamily() {
  // The callback captures this object's address, so the object must stay in place while the family
  // can still trace.
  family.SetTrace([this](const std::string& line) { lines.push_back(line); });
}

std::string TracedFamily::Joined() const {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

std::u16string DeliveredChars(const Bytes& movie) {
  kxhost::StreamFamily family;
  // Declared after family, so the file is released before the family it was opened in.
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
  kxhost::Transcript transcript;
  kxhost::ReadDocument(Api(), file.get(), transcript, {});
  std::u16string text;
  for (const kxhost::RoutineCall& call : transcript.Calls()) {
    if (call.routine == kxhost::Routine::Char) {
      text.push_back(static_cast<char16_t>(call.a));
    }
  }
  return text;
}

MovieRun ReadMovie(const Bytes& movie, const RunSettings& settings) {
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(
      kxhost::MemoryFile::Open(family, movie, settings.file));
  kxhost::Transcript transcript;
  transcript.SetBreakPolicy(settings.breaks);
  transcript.MarkOpen(settings.markOpen);
  kxhost::ReadOptions options;
  options.saveRestoreAtStops = settings.saveRestoreAtStops;
  options.maxReads = 1000000;
  MovieRun run;
  run.outcome = kxhost::ReadDocument(Api(), file.get(), transcript, options);
  run.openResult = run.outcome.openResult;
  run.text = transcript.Text();
  return run;
}

ChunkedComparison CompareChunked(const Bytes& movie, bool saveRestoreAtStops) {
  ChunkedComparison result;
  // Each call builds its own family, file and transcript, so the second run inherits none of them
  // from the first.
  auto render = [&](bool stops) {
    kxhost::StreamFamily family;
    kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
    kxhost::Transcript transcript;
    if (stops) transcript.SetBreakPolicy(kxhost::Transcript::StopAtEveryBreak());
    kxhost::ReadOptions options;
    options.saveRestoreAtStops = saveRestoreAtStops && stops;
    options.maxReads = 1000000;
    const auto outcome =
        kxhost::ReadDocument(Api(), file.get(), transcript, options);
    if (stops) result.chunkedReads = outcome.reads;
    // The two runs answer breaks differently, so answers are dropped to leave texts that can be
    // compared.
    return transcript.TextIgnoringAnswers();
  };
  result.unbroken = render(false);
  result.chunked = render(true);
  return result;
}

kxhost::swf::SimpleFont TestFont() { return {kAlphabet}; }

ScopedOption::ScopedOption(uint32_t id, const Bytes& value) : id_(id) {
  UTSetGlobalOption(id, value.data(), static_cast<uint32_t>(value.size()));
}

// Clears the option instead of restoring an earlier value: after an inner scope with the same id
// ends, the outer one's value is gone too.
ScopedOption::~ScopedOption() { UTClearGlobalOption(id_); }

Bytes ExtensionValue(uint32_t bits) {
  Bytes value;
  // For example, 0x102 becomes the bytes 02 01 00 00.
  kxhost::swf::PutU32(value, bits);
  return value;
}

Bytes FontTag(uint16_t fontId) {
  kxhost::swf::Font2Spec font;
  font.fontId = fontId;
  font.codes = TestFont().Codes();
  return kxhost::swf::Tag(kxhost::swf::TagCode::DefineFont2,
                          kxhost::swf::DefineFont2(font));
}

Bytes TextOfLines(const std::vector<Line>& lines, int version) {
  kxhost::swf::TextSpec text;
  text.version = version;
  const auto font = TestFont();
  for (const Line& line : lines) {
    kxhost::swf::TextRecordSpec record;
    record.fontId = line.font;
    record.y = line.y;
    // Glyphs come from TestFont whatever line.font says, matching the code order FontTag writes
    // for any id.
    record.glyphs = font.Glyphs(line.text);
    text.records.push_back(record);
  }
  return kxhost::swf::TextTag(text);
}

}  // namespace kxtest
