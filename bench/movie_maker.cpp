// movie_maker.cpp: the benchmark movies, tag by tag.
#include "movie_maker.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "kxtest/swf_writer.h"

namespace kxbench {

namespace {

namespace w = kxhost::swf;
using w::Bytes;

// Font ids run from 100 to 149, well below the 1000 at which nextId_ starts, so fonts and other
// characters cannot share an id at the start.
constexpr int kFonts = 50;
// Seven bits hold glyph indices up to 127, so Alphabet() must not grow past 128 characters.
constexpr uint8_t kGlyphBits = 7;
// Advances are signed: 10 bits reach 511, enough for GlyphWidth's largest result of 399. A glyph
// with a folded space reaches 798, which needs the eleventh bit TextTag adds.
constexpr uint8_t kAdvanceBits = 10;

// xorshift64*: fast and the same everywhere.
class Random {
 public:
  // The added 1 keeps seed 0 from giving an all-zero state, which the shifts and xors could never
  // leave.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // n must not be zero, since it is the divisor.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Both ends are included, so low must not exceed high, and the full 32-bit range would wrap the
  // count to zero.
  uint32_t Between(uint32_t low, uint32_t high) {
    return low + Below(high - low + 1);
  }
  // Log-uniform in [low, high]: as many small tags as large ones per
  // decade, as in real movies.
  uint32_t LogBetween(uint32_t low, uint32_t high) {
    // The top 53 bits over 2^53 give a double in [0, 1), with each value exactly representable.
    const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    // From 1000 to 200000, u = 0.5 gives 1000 * sqrt(200), about 14142, so half of the picks fall
    // below that. low must not be zero.
    return static_cast<uint32_t>(low * std::pow(double(high) / low, u));
  }

 private:
  uint64_t state_;
};

const char* const kWords[] = {
    "harbour", "lantern", "meadow",  "signal", "river",   "copper",  "orchard",
    "window",  "thunder", "garden",  "paper",  "silver",  "valley",  "engine",
    "marble",  "the",     "of",      "and",    "a",       "to",      "in",
    "is",      "you",     "that",    "it",     "he",      "was",     "for",
    "on",      "are",     "as",      "with",   "his",     "they",    "at",
    "be",      "this",    "from",    "have",   "or",      "by",      "one",
    "had",     "not",     "but",     "what",   "all",     "were",    "when",
    "we",      "there",   "can",     "an",     "your",    "which",   "their",
    "said",    "if",      "do",      "will",   "each",    "about",   "how",
    "up",      "out",     "them",    "then",   "she",     "many",    "some",
    "café",    "naïve",   "Zürich",  "señor",  "façade",  "Ångström", "übel",
    "2024",    "42",      "Flash",   "Movie",  "Chapter", "Figure",  "Table"};

// Every character the sentences use; each font lists them in its own order.
std::u16string Alphabet() {
  // Characters are kept in order of first appearance, without duplicates, so a position here can
  // serve as a glyph index.
  std::u16string all;
  for (const char* word : kWords) {
    for (char16_t unit : w::Utf16(word)) {
      if (all.find(unit) == std::u16string::npos) all += unit;
    }
  }
  // Sentence adds spaces, commas, a full stop and a leading capital, which the words alone do not
  // all supply; a font needs them to set its text.
  for (char16_t unit : w::Utf16(" .,;:!?'-ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    if (all.find(unit) == std::u16string::npos) all += unit;
  }
  return all;
}

// chars is a minimum: words are added until it is reached, then the full stop. Asked for 8,
// "Harbour" (7) takes another word, so "Harbour the." comes out at 12. Asked for 0, it returns
// just ".".
std::string Sentence(Random& random, uint32_t chars) {
  std::string text;
  // Length is measured in UTF-16 units because an accented letter takes more than one byte in the
  // string but one glyph in the text.
  while (w::Utf16(text).size() < chars) {
    if (!text.empty()) text += random.Below(9) == 0 ? ", " : " ";
    std::string word = kWords[random.Below(std::size(kWords))];
    // Only ASCII letters are raised; a word such as "übel" starts with a byte outside a to z and
    // stays as it is.
    if (text.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] -= 32;
    text += word;
  }
  return text + ".";
}

// Where the tags go: a vector, a file, or a file through deflate.
class TagOut {
 public:
  virtual ~TagOut() = default;
  virtual void Put(const uint8_t* data, size_t size) = 0;
  void Put(const Bytes& bytes) { Put(bytes.data(), bytes.size()); }
  uint64_t written() const { return written_; }

 protected:
  // Counts the bytes handed to Put, so for DeflateOut it is the plain size, not the packed one.
  uint64_t written_ = 0;
};

// Appends to a vector the caller owns and must keep alive. Bytes already in the vector are not
// part of written().
class VectorOut final : public TagOut {
 public:
  explicit VectorOut(Bytes& bytes) : bytes_(bytes) {}
  using TagOut::Put;
  void Put(const uint8_t* data, size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    written_ += size;
  }

 private:
  Bytes& bytes_;
};

// Borrows the FILE; whoever opened it closes it, after the last Put.
class FileOut : public TagOut {
 public:
  explicit FileOut(std::FILE* file) : file_(file) {}
  using TagOut::Put;
  void Put(const uint8_t* data, size_t size) override {
    if (std::fwrite(data, 1, size, file_) != size) {
      throw std::runtime_error("cannot write the movie");
    }
    written_ += size;
  }

 private:
  std::FILE* file_;
};

// Packs into a zlib stream and passes the output on to another TagOut. Finish must follow the last
// Put, because the destructor only frees zlib's state and does not write the end of the stream.
class DeflateOut final : public TagOut {
 public:
  DeflateOut(TagOut& to, int level) : to_(to), out_(1 << 20) {
    if (deflateInit(&zlib_, level) != Z_OK) throw std::runtime_error("deflateInit");
  }
  ~DeflateOut() override { deflateEnd(&zlib_); }
  using TagOut::Put;
  // zlib may hold input back, so the target's written() lags behind until Finish.
  void Put(const uint8_t* data, size_t size) override {
    Run(data, size, Z_NO_FLUSH);
    written_ += size;
  }
  void Finish() { Run(nullptr, 0, Z_FINISH); }

 private:
  // A full output buffer means zlib may have more to give, so the loop goes on until space is left
  // over. When finishing, it also waits for Z_STREAM_END. size must fit in zlib's uInt.
  void Run(const uint8_t* data, size_t size, int flush) {
    zlib_.next_in = const_cast<uint8_t*>(data);
    zlib_.avail_in = static_cast<uInt>(size);
    int status;
    do {
      zlib_.next_out = out_.data();
      zlib_.avail_out = static_cast<uInt>(out_.size());
      status = deflate(&zlib_, flush);
      to_.Put(out_.data(), out_.size() - zlib_.avail_out);
    } while (zlib_.avail_out == 0 ||
             (flush == Z_FINISH && status != Z_STREAM_END));
  }

  TagOut& to_;
  // Zeroed so that deflateInit finds null allocator hooks and uses zlib's own.
  z_stream zlib_{};
  Bytes out_;
};

// Writes everything after the 8-byte file header: frame header, fonts, the kind's tags, End. One
// random_ feeds all of it in sequence, so adding, dropping or reordering a single draw changes the
// bytes that follow for the same seed. The recipe, output and facts are held by reference and must
// outlive the object.
class Maker {
 public:
  Maker(const MovieRecipe& recipe, TagOut& out, MovieFacts& facts)
      : recipe_(recipe), out_(out), facts_(facts), random_(recipe.seed),
        alphabet_(Alphabet()) {}

  void Run() {
    // The caller has already written signature, version and length; this is where the part that a
    // CWS file compresses begins.
    Bytes header = w::Rect(w::RectSpec{});
    w::PutU16(header, 0x1800);  // 24 fps
    w::PutU16(header, 1);
    out_.Put(header);
    Emit(w::Tag(w::OtherTag::SetBackgroundColor, {0xFF, 0xFF, 0xFF}));
    if (recipe_.kind != MovieKind::Html) DefineFonts();
    switch (recipe_.kind) {
      case MovieKind::Mixed: Mixed(); break;
      case MovieKind::Text:
      case MovieKind::NoSpace:
      case MovieKind::NoSpaceOutlines: Text(); break;
      case MovieKind::Html: Html(); break;
      case MovieKind::Glyphs: Glyphs(); break;
      case MovieKind::Dense: Dense(); break;
    }
    // Put rather than Emit, so facts_.tags leaves out the End tag.
    out_.Put(w::EndTag());
  }

 private:
  // Plain bytes so far, with the 8 of the file header.
  uint64_t Size() const { return out_.written() + 8; }
  // more is headroom for the next round of tags, and 2 is the End tag. With a 1 MiB target,
  // Room(8000) holds while Size() is below 1040574. A target smaller than the headroom yields no
  // content tags at all.
  bool Room(uint64_t more) const { return Size() + more + 2 < recipe_.bytes; }

  void Emit(const Bytes& tag) {
    out_.Put(tag);
    ++facts_.tags;
  }

  void DefineFonts() {
    fonts_.resize(kFonts);
    for (int f = 0; f < kFonts; ++f) {
      // Each font lists the alphabet rotated and partly shuffled.
      std::u16string order = alphabet_;
      // Font 3 starts at character 21, for example. The same letter thus has different indices in
      // different fonts, and text must be mapped through the font it is set in.
      std::rotate(order.begin(), order.begin() + (f * 7) % order.size(), order.end());
      for (size_t i = order.size() - 1; i > 0; --i) {
        if (random_.Below(3) == 0) std::swap(order[i], order[random_.Below(i + 1)]);
      }
      // Kept because TextTag turns characters into glyph indices through this same order; it must
      // match the codes written to the font tag.
      fonts_[f].alphabet = order;
      w::Font2Spec font;
      font.fontId = static_cast<uint16_t>(100 + f);
      font.name = "Font" + std::to_string(f);
      font.codes = fonts_[f].Codes();
      // A layout whose advances are the widths the text uses (TextHeight
      // 240 twips over the 1024-unit EM), so that word spaces have metrics
      // to measure gaps by.
      std::vector<int16_t> advances;
      for (size_t glyph = 0; glyph < font.codes.size(); ++glyph) {
        // Twips to EM units: a width of 120 becomes 512, and 399 becomes 1702 after truncation.
        advances.push_back(
            static_cast<int16_t>(GlyphWidth(glyph, f) * 1024 / 240));
      }
      if (recipe_.kind == MovieKind::NoSpaceOutlines) {
        // Outlines a side bearing short of those widths, and no layout.
        for (const int16_t advance : advances) {
          font.rightEdges.push_back(advance - 40);
        }
      } else {
        font.advances = advances;
      }
      Emit(w::Tag(kx::TagCode::DefineFont2, w::DefineFont2(font)));
    }
  }

  // The advance of a glyph of a font in its text, in twips.
  static int32_t GlyphWidth(size_t index, int font) {
    // Results lie in 120 to 399. Index 3 in font 2 gives 120 + (111 + 22) % 280 = 253. As 37 and
    // 280 share no factor, glyphs of one font differ in width up to 280 glyphs. DefineFonts and
    // TextTag must both use this function or metrics and text disagree.
    return static_cast<int32_t>(
        120 + (index * 37 + static_cast<size_t>(font) * 11) % 280);
  }

  // Takes the space glyphs out, each one's advance added to the glyph
  // before it (to none at a line's start).
  static void FoldSpaces(std::vector<w::GlyphEntry>& glyphs,
                         const std::u16string& chars) {
    // glyphs and chars run in parallel, one glyph per character. Advances of 130, 200 (a space)
    // and 150 become 330 and 150.
    std::vector<w::GlyphEntry> kept;
    for (size_t i = 0; i < glyphs.size() && i < chars.size(); ++i) {
      if (chars[i] != u' ') {
        kept.push_back(glyphs[i]);
      } else if (!kept.empty()) {
        kept.back().advance += glyphs[i].advance;
      }
    }
    glyphs = std::move(kept);
  }

  // A static text of `lines` lines, switching fonts now and then.
  Bytes TextTag(uint32_t lines, uint32_t minChars, uint32_t maxChars) {
    w::TextSpec text;
    text.characterId = nextId_++;
    text.glyphBits = kGlyphBits;
    // A space folded into the glyph before it can double its advance.
    const bool fold = recipe_.kind == MovieKind::NoSpace ||
                      recipe_.kind == MovieKind::NoSpaceOutlines;
    text.advanceBits = static_cast<uint8_t>(kAdvanceBits + (fold ? 1 : 0));
    int font = static_cast<int>(random_.Below(kFonts));
    // Baselines are 280 twips apart; 40 lines end at 11220. Past 116 lines a baseline would no
    // longer fit in int16_t.
    int16_t y = 300;
    for (uint32_t line = 0; line < lines; ++line) {
      w::TextRecordSpec record;
      // The first record has to name a font. Later ones do so about one time in six, and otherwise
      // the font of the record before stays in force.
      if (line == 0 || random_.Below(6) == 0) {
        if (line != 0) font = static_cast<int>(random_.Below(kFonts));
        record.fontId = static_cast<uint16_t>(100 + font);
        record.color = 0x202020;
        record.x = 100;
      }
      record.y = y;
      y = static_cast<int16_t>(y + 280);
      const std::u16string chars =
          w::Utf16(Sentence(random_, random_.Between(minChars, maxChars)));
      // A text record stores its glyph count in one byte, hence the cut at 255.
      record.glyphs = fonts_[font].Glyphs(chars.substr(0, 255));
      // Advances come from the font's metrics: one width per glyph.
      for (auto& glyph : record.glyphs) {
        glyph.advance = GlyphWidth(glyph.index, font);
      }
      // Runs after the advances are set, since it adds the spaces' widths to their neighbours, and
      // takes the same cut of the characters to stay in step.
      if (fold) FoldSpaces(record.glyphs, chars.substr(0, 255));
      // Counted after folding, so removed spaces are not included, and before the record is moved
      // away.
      facts_.glyphs += record.glyphs.size();
      text.records.push_back(std::move(record));
    }
    return w::TextTag(text);
  }

  // Random bytes: zlib-packed pixels and coded sound look like this.
  void Noise(Bytes& out, size_t count, uint8_t mask) {
    // Appends count bytes, one draw per eight: 20 bytes take draws for 8, 8 and 4. Shifting out
    // the low byte first makes the result independent of the machine's byte order.
    const size_t start = out.size();
    out.resize(start + count);
    for (size_t i = 0; i < count; i += 8) {
      uint64_t bits = random_.Next();
      const size_t n = std::min<size_t>(8, count - i);
      for (size_t k = 0; k < n; ++k) {
        out[start + i + k] = static_cast<uint8_t>(bits) & mask;
        bits >>= 8;
      }
    }
  }

  Bytes Bitmap(uint32_t size) {
    Bytes body;
    w::PutU16(body, nextId_++);
    w::PutU8(body, 5);  // 32-bit ARGB
    w::PutU16(body, 256);
    // A row is 256 pixels of 4 bytes, or 1024 bytes, so 5000 bytes of noise give a height of 5.
    w::PutU16(body, static_cast<uint16_t>(size / 1024 + 1));
    Noise(body, size, 0xFF);
    return w::Tag(w::OtherTag::DefineBitsLossless, body, true);
  }

  // Edge records: runs of a few patterns with small changes, packing about
  // three to one as real outlines do.
  Bytes Shape(uint32_t size) {
    Bytes body;
    w::PutU16(body, nextId_++);
    w::PutBytes(body, w::Rect(w::RectSpec{0, 4000, 0, 3000}));
    while (body.size() < size) {
      const uint64_t bits = random_.Next();
      // Of these 64 bits, 14 are random and the rest repeat, which is what lets deflate shrink
      // them. Whole motifs are added, so the body may pass size by up to 7 bytes.
      const uint8_t motif[] = {0x3F, 0x4B, static_cast<uint8_t>(bits),
                               0x10, static_cast<uint8_t>(bits >> 8 & 0x0F),
                               0xE8, 0x21, static_cast<uint8_t>(bits >> 16 & 0x03)};
      body.insert(body.end(), motif, motif + sizeof motif);
    }
    return w::Tag(w::OtherTag::DefineShape, body, true);
  }

  Bytes Sound(uint32_t size) {
    Bytes body;
    w::PutU16(body, nextId_++);
    w::PutU8(body, 0x2E);  // MP3, 44 kHz, 16 bits, stereo
    w::PutU32(body, size * 4);
    // The mask keeps noise bytes under 0x80, so the 0xFF that opens an MP3 frame sync cannot turn
    // up among them.
    Noise(body, size, 0x7F);
    return w::Tag(w::OtherTag::DefineSound, body, true);
  }

  void Mixed() {
    // The largest body is about 200000 bytes; the other 10000 cover tag headers and the text and
    // ShowFrame that follow the inner loop without a check of their own.
    while (Room(210000)) {
      for (int k = 0; k < 4 && Room(210000); ++k) {
        const uint32_t size = random_.LogBetween(1000, 200000);
        switch (random_.Below(3)) {
          case 0: Emit(Bitmap(size)); break;
          case 1: Emit(Shape(size)); break;
          default: Emit(Sound(size)); break;
        }
      }
      Emit(TextTag(random_.Between(2, 6), 20, 70));
      Emit(w::Tag(w::OtherTag::ShowFrame, {}));
    }
  }

  // Serves the two nospace kinds as well; TextTag does the folding, according to the recipe.
  void Text() {
    while (Room(8000)) {
      Emit(TextTag(random_.Between(8, 40), 30, 90));
      if (random_.Below(8) == 0) Emit(w::Tag(w::OtherTag::ShowFrame, {}));
    }
  }

  // Each line asks for 60 characters but runs a little longer, as Sentence finishes its last word
  // and adds a full stop.
  void Dense() {
    while (Room(8000)) Emit(TextTag(30, 60, 60));
  }

  // Sized by count alone, so Room is not consulted; a count of 0 leaves only the fonts.
  void Glyphs() {
    for (uint32_t i = 0; i < recipe_.count; ++i) Emit(TextTag(4, 50, 70));
  }

  // The words and punctuation from Sentence contain no angle brackets, ampersands or quotes, so
  // they go into the markup unescaped.
  std::string HtmlParagraph() {
    std::string p = "<p align=\"";
    p += random_.Below(2) == 0 ? "left" : "justify";
    p += "\"><font face=\"Font" + std::to_string(random_.Below(kFonts)) +
         "\" size=\"" + std::to_string(random_.Between(10, 18)) +
         "\" color=\"#333333\">";
    p += Sentence(random_, random_.Between(40, 200));
    if (random_.Below(2) == 0) {
      p += " <a href=\"https://example.org/page/" + std::to_string(random_.Below(100000)) +
           "\" target=\"_blank\"><u>" + Sentence(random_, random_.Between(8, 30)) + "</u></a>";
    }
    if (random_.Below(3) == 0) p += " <b>" + Sentence(random_, 20) + "</b>";
    p += " " + Sentence(random_, random_.Between(20, 120)) + "</font></p>";
    return p;
  }

  void Html() {
    while (Room(12000)) {
      w::EditTextSpec field;
      field.characterId = nextId_++;
      field.html = true;
      field.font = std::make_pair(uint16_t{1}, uint16_t{240});
      field.otherFlags1 = 0x60;  // WordWrap, Multiline
      field.variableName = "field" + std::to_string(field.characterId);
      const uint32_t paragraphs = random_.Between(2, 16);
      for (uint32_t p = 0; p < paragraphs; ++p) field.text += HtmlParagraph();
      // size() counts bytes, so an accented letter adds more than one.
      facts_.editChars += field.text.size();
      Emit(w::EditTextTag(field));
      Emit(w::Tag(w::OtherTag::ShowFrame, {}));
    }
  }

  const MovieRecipe& recipe_;
  TagOut& out_;
  MovieFacts& facts_;
  Random random_;
  std::u16string alphabet_;
  std::vector<w::SimpleFont> fonts_;
  uint16_t nextId_ = 1000;
};

// SWF allows a compressed body from version 6 on, so the lower value here still suits CWS.
uint8_t VersionOf(MovieKind kind) { return kind == MovieKind::Html ? 8 : 6; }

// Always 8 bytes whatever the length, which lets callers write it first with 0 and overwrite it in
// place later.
Bytes FileHeader(const MovieRecipe& recipe, uint32_t length) {
  Bytes header = {static_cast<uint8_t>(recipe.compressed ? 'C' : 'F'), 'W', 'S',
                  VersionOf(recipe.kind)};
  w::PutU32(header, length);
  return header;
}

}  // namespace

// Matches exact lower-case names. On an unknown one it returns false and leaves *kind as it was.
bool ParseKind(const std::string& name, MovieKind* kind) {
  if (name == "mixed") *kind = MovieKind::Mixed;
  else if (name == "text") *kind = MovieKind::Text;
  else if (name == "html") *kind = MovieKind::Html;
  else if (name == "glyphs") *kind = MovieKind::Glyphs;
  else if (name == "dense") *kind = MovieKind::Dense;
  else if (name == "nospace") *kind = MovieKind::NoSpace;
  else if (name == "nospace-outlines") *kind = MovieKind::NoSpaceOutlines;
  else return false;
  return true;
}

MovieFacts WriteMovie(const MovieRecipe& recipe, const std::string& path) {
  MovieFacts facts;
  // Closes the file on every way out, including a throw; a failed run leaves the partial file
  // behind.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       std::fclose);
  if (!file) throw std::runtime_error("cannot create " + path);
  // setvbuf has to come before the first write to the stream.
  std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 20);
  FileOut raw(file.get());
  // Goes to raw even for a compressed movie, because the file header itself is never deflated.
  raw.Put(FileHeader(recipe, 0));
  if (recipe.compressed) {
    DeflateOut packed(raw, recipe.level);
    Maker(recipe, packed, facts).Run();
    // Must precede the reading of raw.written() below, or the bytes zlib still holds would be
    // missing from the file and from fileBytes.
    packed.Finish();
    facts.plainBytes = packed.written() + 8;
  } else {
    Maker(recipe, raw, facts).Run();
    // raw took the header too, so its count is already the whole length; packed saw only the body
    // and needs 8 added.
    facts.plainBytes = raw.written();
  }
  facts.fileBytes = raw.written();
  // FileLength is the uncompressed length even for CWS. The field has 32 bits, so the plain movie
  // must stay under 4 GiB.
  const Bytes header = FileHeader(recipe, static_cast<uint32_t>(facts.plainBytes));
  if (std::fseek(file.get(), 0, SEEK_SET) != 0 ||
      std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  return facts;
}

std::vector<uint8_t> MakeMovie(const MovieRecipe& recipe, MovieFacts* facts) {
  MovieFacts made;
  MovieRecipe plain = recipe;
  // The movie is built plain, then packed as a whole at the end, so its first header must say FWS.
  plain.compressed = false;
  Bytes movie = FileHeader(plain, 0);
  VectorOut out(movie);
  Maker(plain, out, made).Run();
  made.plainBytes = movie.size();
  const Bytes header = FileHeader(plain, static_cast<uint32_t>(movie.size()));
  // Overwrites the placeholder header now that the length is known; this has to happen before
  // compression.
  std::copy(header.begin(), header.end(), movie.begin());
  if (recipe.compressed) movie = w::CompressMovie(movie, recipe.level);
  made.fileBytes = movie.size();
  // facts may be null, and is filled only once the movie is complete.
  if (facts != nullptr) *facts = made;
  return movie;
}

}  // namespace kxbench
