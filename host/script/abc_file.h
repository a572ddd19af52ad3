// abc_file.h: the parts of an ABC file (AS3 bytecode) the walk needs.
//
// The constant pool (strings, multinames; the numbers only counted past),
// and where each method body's code lies. The method, metadata, instance,
// class and script tables between them are read past. Reading stops at
// the first thing that does not fit: what was read before is kept, so a
// file cut off in its bodies still gives the bodies before the cut.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace swfscript {

struct AbcName {
  uint32_t name = 0;     // index into strings; 0: none (or from the stack)
  uint8_t onStack = 0;   // parts the code pushes at run time (0 to 2)
};

struct AbcBody {
  size_t offset = 0;  // of the code in the file
  size_t size = 0;
};

struct AbcFile {
  std::vector<std::string> strings;  // [0] is the empty string
  std::vector<double> numbers;       // int, uint and double pools, in one
  size_t intCount = 0;
  size_t uintCount = 0;
  std::vector<AbcName> names;  // [0] is "any name"
  std::vector<AbcBody> bodies;
  bool whole = false;  // read to the end of the method bodies

  const std::string& String(uint32_t index) const;
  const std::string& NameOf(uint32_t multiname) const;
};

// Parses bytes, in time linear in their length: every count is checked
// against the bytes left before anything is read or kept for it.
AbcFile ParseAbc(std::span<const uint8_t> bytes);

}  // namespace swfscript
