// script_writer.h: builds ActionScript for test movies, byte by byte.
//
// Actions: AS1/AS2 action records (DoAction's body), with the few
// records whose form matters spelt out and any other as a code. Abc: an
// ABC file of one script whose method bodies are given as code, with a
// string pool and QName multinames made on demand. Like the SWF writer,
// both write exactly what they are told.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kxtest/swf_writer.h"

namespace kxhost::swf {

class Actions {
 public:
  Actions& Op(uint8_t code);  // a record without data
  Actions& Record(uint8_t code, const Bytes& data);
  Actions& Pool(const std::vector<std::string>& strings);
  Actions& Push(const std::string& text);
  Actions& PushInt(int32_t value);
  Actions& PushPool(uint8_t index);
  Actions& PushRegister(uint8_t index);
  Actions& PushNull();
  Actions& StoreRegister(uint8_t index);
  Actions& Jump(int16_t offset);
  Actions& If(int16_t offset);
  // DefineFunction with body inline after it.
  Actions& Function(const std::string& name,
                    const std::vector<std::string>& parameters,
                    const Actions& body);
  Actions& Append(const Actions& more);

  // Common statements.
  Actions& GetVariable(const std::string& path);  // pushes its value
  // path.member = value pushed by value (a literal).
  Actions& SetMember(const std::string& object, const std::string& member,
                     const std::string& value);
  Actions& SetVariable(const std::string& path, const std::string& value);

  size_t size() const { return bytes_.size(); }
  // The records and an End action.
  Bytes Take() const;
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// One-byte action codes.
namespace action {
inline constexpr uint8_t kAdd2 = 0x47, kStringAdd = 0x21, kGetVariable = 0x1C,
                         kSetVariable = 0x1D, kGetMember = 0x4E,
                         kSetMember = 0x4F, kCallMethod = 0x52,
                         kCallFunction = 0x3D, kNewObject = 0x40,
                         kInitArray = 0x42, kInitObject = 0x43, kTrace = 0x26,
                         kThrow = 0x2A, kEquals2 = 0x49, kPop = 0x17,
                         kDefineLocal = 0x3C, kNot = 0x12;
}

class Abc {
 public:
  uint32_t String(const std::string& text);  // its index in the pool
  uint32_t Name(const std::string& name);    // a QName's multiname index
  // A method body (one method each) whose code is given.
  void Body(const Bytes& code);
  Bytes Take() const;

 private:
  std::vector<std::string> strings_;
  std::vector<uint32_t> names_;  // string index of each QName
  std::vector<Bytes> bodies_;
};

// AVM2 code, an instruction at a time.
class AbcCode {
 public:
  explicit AbcCode(Abc& abc) : abc_(abc) {}
  AbcCode& Op(uint8_t code, std::initializer_list<uint32_t> operands = {});
  AbcCode& PushString(const std::string& text);
  AbcCode& NameOp(uint8_t code, const std::string& name,
                  std::initializer_list<uint32_t> more = {});
  AbcCode& Branch(uint8_t code, int32_t offset);
  const Bytes& bytes() const { return bytes_; }

 private:
  Abc& abc_;
  Bytes bytes_;
};

void PutU30(Bytes& out, uint32_t value);

namespace avm2 {
inline constexpr uint8_t kGetLocal0 = 0xD0, kPushScope = 0x30,
                         kFindPropStrict = 0x5D, kFindProperty = 0x5E,
                         kGetLex = 0x60, kGetProperty = 0x66,
                         kSetProperty = 0x61, kInitProperty = 0x68,
                         kCallProperty = 0x46, kCallPropVoid = 0x4F,
                         kConstructProp = 0x4A, kAdd = 0xA0, kPop = 0x29,
                         kCoerceS = 0x85, kSetLocal1 = 0xD5,
                         kGetLocal1 = 0xD1, kNewArray = 0x56,
                         kNewObject = 0x55, kPushByte = 0x24,
                         kReturnVoid = 0x47, kThrow = 0x03, kIfEq = 0x13,
                         kJump = 0x10, kIfFalse = 0x12, kDup = 0x2A;
}

// DoABC (tag 82) with flags 1 (lazy) and a name.
Bytes DoAbcTag(const Bytes& abc, const std::string& name = "frame1");

}  // namespace kxhost::swf
