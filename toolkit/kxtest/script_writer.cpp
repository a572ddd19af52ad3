// script_writer.cpp: action records and ABC files.
#include "kxtest/script_writer.h"

namespace kxhost::swf {

// Serialises ActionScript in two forms: AS1/AS2 action records and AVM2 code inside an ABC file.
// Actions appends each record to one buffer and returns itself for chaining; Take copies that
// buffer and adds the End action. For AVM2, AbcCode writes instructions and interns the strings
// and names they use in an Abc it refers to, so that Abc must outlive it. The finished code goes
// to Abc::Body, and Abc::Take then lays out the pools, methods, script and bodies for DoAbcTag to
// wrap.
Actions& Actions::Op(uint8_t code) {
  bytes_.push_back(code);
  return *this;
}

// The length field has 16 bits, so data must not exceed 65535 bytes.
Actions& Actions::Record(uint8_t code, const Bytes& data) {
  bytes_.push_back(code);
  PutU16(bytes_, static_cast<uint16_t>(data.size()));
  PutBytes(bytes_, data);
  return *this;
}

Actions& Actions::Pool(const std::vector<std::string>& strings) {
  Bytes data;
  PutU16(data, static_cast<uint16_t>(strings.size()));
  for (const std::string& text : strings) PutString(data, text);
  return Record(0x88, data);
}

Actions& Actions::Push(const std::string& text) {
  Bytes data{0};
  PutString(data, text);
  return Record(0x96, data);
}

Actions& Actions::PushInt(int32_t value) {
  Bytes data{7};
  PutU32(data, static_cast<uint32_t>(value));
  return Record(0x96, data);
}

Actions& Actions::PushPool(uint8_t index) { return Record(0x96, {8, index}); }
Actions& Actions::PushRegister(uint8_t index) {
  return Record(0x96, {4, index});
}
Actions& Actions::PushNull() { return Record(0x96, {2}); }
Actions& Actions::StoreRegister(uint8_t index) {
  return Record(0x87, {index});
}

// The offset counts from the end of this record. The record is five bytes long, so Jump(-5) lands
// on its own start.
Actions& Actions::Jump(int16_t offset) {
  Bytes data;
  PutU16(data, static_cast<uint16_t>(offset));
  return Record(0x99, data);
}

Actions& Actions::If(int16_t offset) {
  Bytes data;
  PutU16(data, static_cast<uint16_t>(offset));
  return Record(0x9D, data);
}

Actions& Actions::Function(const std::string& name,
                           const std::vector<std::string>& parameters,
                           const Actions& body) {
  Bytes data;
  PutString(data, name);
  PutU16(data, static_cast<uint16_t>(parameters.size()));
  for (const std::string& parameter : parameters) PutString(data, parameter);
  PutU16(data, static_cast<uint16_t>(body.size()));
  // The record's length covers only the header; the body follows it and is measured by the code
  // size just written. For a function "f" without parameters and a body of 3 bytes, the two
  // lengths are 6 and 3.
  Record(0x9B, data);
  // Uses bytes() rather than Take(), since an End action here would stop the script inside the
  // function.
  PutBytes(bytes_, body.bytes());
  return *this;
}

Actions& Actions::Append(const Actions& more) {
  PutBytes(bytes_, more.bytes());
  return *this;
}

Actions& Actions::GetVariable(const std::string& path) {
  return Push(path).Op(action::kGetVariable);
}

Actions& Actions::SetMember(const std::string& object,
                            const std::string& member,
                            const std::string& value) {
  return GetVariable(object).Push(member).Push(value).Op(action::kSetMember);
}

Actions& Actions::SetVariable(const std::string& path,
                              const std::string& value) {
  return Push(path).Push(value).Op(action::kSetVariable);
}

// Works on a copy, so more records can be added afterwards without an End action in their midst.
Bytes Actions::Take() const {
  Bytes out = bytes_;
  out.push_back(0);
  return out;
}

void PutU30(Bytes& out, uint32_t value) {
  // Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
  // The do loop makes zero take one byte.
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

uint32_t Abc::String(const std::string& text) {
  for (size_t i = 0; i < strings_.size(); ++i) {
    // Indices start at 1 because entry 0 of the pool is implicit. Entries are only ever appended,
    // so an index already written into code stays valid.
    if (strings_[i] == text) return static_cast<uint32_t>(i + 1);
  }
  strings_.push_back(text);
  return static_cast<uint32_t>(strings_.size());
}

uint32_t Abc::Name(const std::string& name) {
  const uint32_t string = String(name);
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == string) return static_cast<uint32_t>(i + 1);
  }
  names_.push_back(string);
  return static_cast<uint32_t>(names_.size());
}

void Abc::Body(const Bytes& code) { bodies_.push_back(code); }

Bytes Abc::Take() const {
  Bytes out;
  PutU16(out, 16);  // minor
  PutU16(out, 46);  // major
  PutU30(out, 0);   // ints
  PutU30(out, 0);   // uints
  PutU30(out, 0);   // doubles
  // Counts include the implicit entry 0, which is not written: two strings give a count of 3.
  PutU30(out, static_cast<uint32_t>(strings_.size() + 1));
  for (const std::string& text : strings_) {
    PutU30(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  PutU30(out, 2);  // one namespace: the public one, named ""
  out.push_back(0x16);
  PutU30(out, 0);
  PutU30(out, 0);  // namespace sets
  PutU30(out, static_cast<uint32_t>(names_.size() + 1));
  for (const uint32_t name : names_) {
    out.push_back(0x07);
    PutU30(out, 1);
    PutU30(out, name);
  }
  const auto methods = static_cast<uint32_t>(bodies_.size());
  PutU30(out, methods);
  for (uint32_t i = 0; i < methods; ++i) {
    PutU30(out, 0);  // parameters
    PutU30(out, 0);  // return type
    PutU30(out, 0);  // name
    out.push_back(0);
  }
  PutU30(out, 0);  // metadata
  PutU30(out, 0);  // classes
  // The script names method 0, so the first body added is the one that runs, and at least one must
  // exist.
  PutU30(out, 1);  // one script, run by the first method
  PutU30(out, 0);
  PutU30(out, 0);  // no traits
  PutU30(out, methods);
  for (uint32_t i = 0; i < methods; ++i) {
    PutU30(out, i);
    // Every method declares the same limits, and its code must stay within them: eight stack
    // slots, locals 0 to 3 and one scope.
    PutU30(out, 8);  // stack
    PutU30(out, 4);  // locals
    PutU30(out, 0);
    PutU30(out, 1);
    PutU30(out, static_cast<uint32_t>(bodies_[i].size()));
    PutBytes(out, bodies_[i]);
    PutU30(out, 0);  // exceptions
    PutU30(out, 0);  // traits
  }
  return out;
}

AbcCode& AbcCode::Op(uint8_t code, std::initializer_list<uint32_t> operands) {
  bytes_.push_back(code);
  for (const uint32_t operand : operands) PutU30(bytes_, operand);
  return *this;
}

AbcCode& AbcCode::PushString(const std::string& text) {
  return Op(0x2C, {abc_.String(text)});
}

AbcCode& AbcCode::NameOp(uint8_t code, const std::string& name,
                         std::initializer_list<uint32_t> more) {
  bytes_.push_back(code);
  PutU30(bytes_, abc_.Name(name));
  for (const uint32_t operand : more) PutU30(bytes_, operand);
  return *this;
}

AbcCode& AbcCode::Branch(uint8_t code, int32_t offset) {
  bytes_.push_back(code);
  const auto value = static_cast<uint32_t>(offset);
  // A signed 24-bit offset, low byte first, counted from the end of the four-byte instruction: -4
  // is written FC FF FF and branches back to itself.
  bytes_.push_back(value & 0xFF);
  bytes_.push_back((value >> 8) & 0xFF);
  bytes_.push_back((value >> 16) & 0xFF);
  return *this;
}

Bytes DoAbcTag(const Bytes& abc, const std::string& name) {
  Bytes body;
  PutU32(body, 1);
  PutString(body, name);
  PutBytes(body, abc);
  return Tag(82, body, true);
}

}  // namespace kxhost::swf
