// abc_file.cpp: reading the constant pool and the method bodies.
#include "script/abc_file.h"

#include <cstring>

namespace swfscript {

namespace {

// Counts are checked against what is left: each entry takes a byte at
// least, so no count can make the reader allocate or loop past the data.
class AbcReader {
 public:
  explicit AbcReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  // Nothing is left once a read has failed, so a later Double, or a Skip of one byte or more,
  // fails too instead of reading on from a wrong place.
  size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }

  uint8_t U8() {
    if (at_ >= bytes_.size()) return Fail();
    return bytes_[at_++];
  }
  // Seven bits a byte, lowest first, the high bit saying that more follow: 0x81 0x02 gives 1 + (2
  // << 7) = 257. It stops after five bytes even if the fifth has its high bit set, and bits past
  // the 32nd fall off.
  uint32_t U30() {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
      const uint8_t byte = U8();
      if (!ok_) return 0;
      value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) break;
    }
    return value;
  }
  void Skip(size_t count) {
    if (count > left()) {
      Fail();
      return;
    }
    at_ += count;
  }
  // A count of entries of at least min bytes each.
  uint32_t Count(size_t min = 1) {
    const uint32_t count = U30();
    // The product is taken in 64 bits: in 32, a count of 0x80000000 times 2 would wrap to 0 and
    // pass. On failure the count returned is 0, so the caller's loop does not run.
    if (ok_ && static_cast<uint64_t>(count) * min > left()) Fail();
    return ok_ ? count : 0;
  }
  double Double() {
    // Copied with memcpy because the pool gives no alignment; the eight bytes are taken in the
    // host's own order.
    if (left() < 8) return Fail();
    double value;
    std::memcpy(&value, bytes_.data() + at_, 8);
    at_ += 8;
    return value;
  }
  std::string String() {
    const uint32_t size = U30();
    if (size > left()) {
      Fail();
      return {};
    }
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return text;
  }
  // Traits carry no length of their own, so each must be decoded to find the next. The low four
  // bits of the kind choose the layout, and a kind not known here fails the whole read, as its end
  // cannot be found.
  void SkipTraits() {
    const uint32_t count = Count(2);
    for (uint32_t i = 0; i < count && ok_; ++i) {
      U30();  // name
      const uint8_t kind = U8();
      switch (kind & 0x0F) {
        case 0:
        case 6: {  // slot, const
          U30();
          U30();
          // The byte for the value's kind is present only when the value's index is not 0.
          if (U30() != 0) U8();
          break;
        }
        case 1: case 2: case 3: case 4: case 5:
          U30();
          U30();
          break;
        default:
          Fail();
          return;
      }
      if (kind & 0x40) {  // metadata
        const uint32_t entries = Count();
        for (uint32_t k = 0; k < entries && ok_; ++k) U30();
      }
    }
  }

 private:
  // Marks the reader failed for good, as nothing sets ok_ back to true. It returns 0 so that U8
  // and Double can return it as their own value.
  uint8_t Fail() {
    ok_ = false;
    return 0;
  }
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Reads the pools in the order they are stored: int, uint, double, string, namespace, namespace
// set, multiname. The numbers go into one vector, with intCount and uintCount marking where the
// kinds part. False when data runs out or a multiname's kind is unknown; what was read stays in
// file.
bool ReadPool(AbcReader& in, AbcFile& file) {
  // Pools count their entries plus one: entry 0 is implied.
  uint32_t count = in.Count();
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    // The cast gives negative numbers back their sign: 0xFFFFFFFF is kept as -1 here, but as
    // 4294967295 in the uint pool below.
    file.numbers.push_back(static_cast<int32_t>(in.U30()));
  }
  file.intCount = file.numbers.size();
  count = in.Count();
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    file.numbers.push_back(in.U30());
  }
  file.uintCount = file.numbers.size() - file.intCount;
  count = in.Count(8);
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    file.numbers.push_back(in.Double());
  }
  count = in.Count();
  // With the implied entry 0 in place, indexes from the file serve as they are, without taking one
  // off.
  file.strings.assign(1, std::string());
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    file.strings.push_back(in.String());
  }
  count = in.Count(2);  // namespaces
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    in.U8();
    in.U30();
  }
  count = in.Count();  // namespace sets
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    const uint32_t members = in.Count();
    for (uint32_t k = 0; k < members && in.ok(); ++k) in.U30();
  }
  count = in.Count();
  file.names.assign(1, AbcName{});
  for (uint32_t i = 1; i < count && in.ok(); ++i) {
    AbcName name;
    // Each kind has its own operands in its own order: a QName has the namespace before the name,
    // a Multiname the name before the set. onStack must match what the kind takes at run time, or
    // the walk's stack slips out of step.
    switch (in.U8()) {
      case 0x07: case 0x0D:  // QName
        in.U30();
        name.name = in.U30();
        break;
      case 0x0F: case 0x10:  // RTQName: the namespace from the stack
        name.name = in.U30();
        name.onStack = 1;
        break;
      case 0x11: case 0x12:  // RTQNameL: both from the stack
        name.onStack = 2;
        break;
      case 0x09: case 0x0E:  // Multiname
        name.name = in.U30();
        in.U30();
        break;
      case 0x1B: case 0x1C:  // MultinameL: the name from the stack
        in.U30();
        name.onStack = 1;
        break;
      case 0x1D: {  // a generic type's name
        // It gets no name, so it resolves to the empty string; the type and its parameters are
        // only read past.
        name.name = 0;
        in.U30();
        const uint32_t parameters = in.Count();
        for (uint32_t k = 0; k < parameters && in.ok(); ++k) in.U30();
        break;
      }
      default:
        return false;
    }
    file.names.push_back(name);
  }
  return in.ok();
}

bool SkipTables(AbcReader& in) {
  const uint32_t methods = in.Count(4);
  for (uint32_t i = 0; i < methods && in.ok(); ++i) {
    // This count is not checked against what is left; the loops over it end because U30 fails at
    // the end of the data.
    const uint32_t parameters = in.U30();
    in.U30();  // return type
    for (uint32_t k = 0; k < parameters && in.ok(); ++k) in.U30();
    in.U30();  // name
    const uint8_t flags = in.U8();
    if (flags & 0x08) {  // optional parameters
      const uint32_t options = in.Count(2);
      for (uint32_t k = 0; k < options && in.ok(); ++k) {
        in.U30();
        in.U8();
      }
    }
    if (flags & 0x80) {  // parameter names
      for (uint32_t k = 0; k < parameters && in.ok(); ++k) in.U30();
    }
  }
  const uint32_t metadata = in.Count(2);
  for (uint32_t i = 0; i < metadata && in.ok(); ++i) {
    in.U30();
    const uint32_t items = in.Count(2);
    // The product cannot wrap, since Count(2) has already held items * 2 to the bytes left.
    for (uint32_t k = 0; k < items * 2 && in.ok(); ++k) in.U30();
  }
  const uint32_t classes = in.Count(5);
  for (uint32_t i = 0; i < classes && in.ok(); ++i) {
    in.U30();
    in.U30();
    const uint8_t flags = in.U8();
    if (flags & 0x08) in.U30();
    const uint32_t interfaces = in.Count();
    for (uint32_t k = 0; k < interfaces && in.ok(); ++k) in.U30();
    in.U30();  // the instance initialiser
    in.SkipTraits();
  }
  // The class halves follow after all the instance halves, one for each, so the count is not
  // stored again.
  for (uint32_t i = 0; i < classes && in.ok(); ++i) {
    in.U30();  // the class initialiser
    in.SkipTraits();
  }
  const uint32_t scripts = in.Count(2);
  for (uint32_t i = 0; i < scripts && in.ok(); ++i) {
    in.U30();
    in.SkipTraits();
  }
  return in.ok();
}

}  // namespace

// An index out of range gives entry 0. That needs at least one string, which ParseAbc puts in
// before it reads anything.
const std::string& AbcFile::String(uint32_t index) const {
  return index < strings.size() ? strings[index] : strings.front();
}

const std::string& AbcFile::NameOf(uint32_t multiname) const {
  static const std::string kNone;
  if (multiname >= names.size() || strings.empty()) return kNone;
  return String(names[multiname].name);
}

AbcFile ParseAbc(std::span<const uint8_t> bytes) {
  AbcFile file;
  // Set before any read, so that even a file refused at its first bytes can be asked for strings
  // and names.
  file.strings.assign(1, std::string());
  file.names.assign(1, AbcName{});
  AbcReader in(bytes);
  in.Skip(4);  // minor and major version
  if (!ReadPool(in, file) || !SkipTables(in)) return file;
  const uint32_t bodies = in.Count(7);
  for (uint32_t i = 0; i < bodies && in.ok(); ++i) {
    for (int k = 0; k < 5; ++k) in.U30();  // method, stack, locals, scopes
    const uint32_t size = in.U30();
    if (!in.ok() || size > in.left()) return file;
    // Noted before the exceptions and traits are read, so a body whose code is complete is kept
    // even if what follows it is cut off. The offset counts from the start of bytes.
    file.bodies.push_back({in.at(), size});
    in.Skip(size);
    const uint32_t exceptions = in.Count(5);
    for (uint32_t k = 0; k < exceptions * 5 && in.ok(); ++k) in.U30();
    in.SkipTraits();
  }
  file.whole = in.ok();
  return file;
}

}  // namespace swfscript
