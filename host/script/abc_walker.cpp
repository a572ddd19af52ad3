// abc_walker.cpp: the stack walk over AVM2 code.
#include "script/abc_walker.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "script/branch_joins.h"
#include "script/html_text.h"
#include "script/value_stack.h"

namespace swfscript {

namespace {

// Register numbers come from the code and can be huge; this bounds how far the locals grow.
constexpr size_t kMaxLocals = 256;

// The context's copy of each of a file's strings used as a name, found
// once: a name is fetched in many places, and hashing it each time was the
// walk's largest cost.
class FileNames {
 public:
  // One view for each string of the file, with null data until it is first asked for.
  FileNames(const AbcFile& file, WalkContext& context)
      : file_(file), context_(context), views_(file.strings.size()) {}
  // name: one of the file's strings, or any other.
  std::string_view Of(const std::string& name) {
    const std::string* first = file_.strings.data();
    // The address tells whether name lies in the file's vector, and then gives its index. This
    // holds only while file.strings is not resized; a name from elsewhere is interned at each
    // call.
    if (&name < first || &name >= first + file_.strings.size()) {
      return context_.Intern(name);
    }
    std::string_view& view = views_[static_cast<size_t>(&name - first)];
    if (view.data() == nullptr) view = context_.Intern(name);
    return view;
  }

 private:
  const AbcFile& file_;
  WalkContext& context_;
  std::vector<std::string_view> views_;
};

// Walks one method body from first byte to last, keeping a stack and locals of what is known about
// each value. A result that cannot be known is pushed as an empty Value, so that later pops still
// find the right entries. Stack, locals and joins belong to one body; what is found or remembered
// goes to the shared context.
class BodyWalker {
 public:
  BodyWalker(const AbcFile& file, const std::vector<uint8_t>& textFlow,
             FileNames& names,
             const uint8_t* code, size_t size, WalkContext& context)
      : file_(file), textFlow_(textFlow), names_(names), code_(code),
        size_(size),
        c_(context) {}

  void Run() {
    while (pc_ < size_) {
      if (!c_.budget.Take(1)) return;
      // Done before the opcode is read, so that the stacks of earlier jumps to this place are
      // joined before the instruction uses the stack.
      MeetBranches();
      const size_t start = pc_;
      const uint8_t op = code_[pc_++];
      // ok_ is checked as well, because Do can return true after an operand ran past the end and
      // was read as 0.
      if (!Do(op, start) || !ok_) return;
    }
  }

 private:
  uint32_t U30() {
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) {
      if (pc_ >= size_) {
        ok_ = false;
        return 0;
      }
      const uint8_t byte = code_[pc_++];
      value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) break;
    }
    return value;
  }
  uint8_t U8() {
    if (pc_ >= size_) {
      ok_ = false;
      return 0;
    }
    return code_[pc_++];
  }
  int32_t S24() {
    if (pc_ + 3 > size_) {
      ok_ = false;
      return 0;
    }
    // Lowest byte first, then the sign is carried over from bit 23: FD FF FF reads as 16777213,
    // less 16777216 gives -3.
    int32_t value = code_[pc_] | code_[pc_ + 1] << 8 | code_[pc_ + 2] << 16;
    if (value & 0x800000) value -= 0x1000000;
    pc_ += 3;
    return value;
  }

  Value Pop() { return PopValue(stack_); }
  void Push(Value value) { PushValue(stack_, std::move(value)); }
  void PopN(size_t count) {
    for (size_t i = 0; i < count && !stack_.empty(); ++i) stack_.pop_back();
  }
  // Arguments in their order (the last is on top).
  std::vector<Value> PopArguments(uint32_t count) {
    // count comes from the code, so the vector is sized by what the stack really holds. For f(a,
    // b), b is popped first and goes to place 1, then a to place 0.
    const size_t n = std::min<size_t>(count, stack_.size());
    std::vector<Value> arguments(n);
    for (size_t i = n; i > 0; --i) arguments[i - 1] = Pop();
    PopN(count - n);
    return arguments;
  }

  // A multiname operand: its name, and what it takes from the stack (a
  // run-time name comes back in *index).
  // The name is the file's own string, which outlives the walk.
  const std::string& Name(uint32_t multiname, Value* index) {
    static const std::string kNone;
    if (multiname >= file_.names.size()) return kNone;
    const AbcName& name = file_.names[multiname];
    if (name.onStack == 2) {
      *index = Pop();  // the name
      Pop();           // the namespace
    } else if (name.onStack == 1) {
      // With one part on the stack, no stored name means that the part is the name itself;
      // otherwise it is the namespace, which is dropped.
      if (name.name == 0) {
        *index = Pop();
      } else {
        Pop();
      }
    }
    return file_.String(name.name);
  }

  void MeetBranches() { joins_.Meet(pc_, stack_, c_.budget); }
  // The target is signed and 64 bits wide, so an offset reaching back before the start of the code
  // stays negative and is dropped rather than wrapping to a huge position.
  void BranchTo(int64_t target) {
    if (target <= static_cast<int64_t>(pc_)) return;  // loops: walked once
    joins_.Fork(static_cast<size_t>(target), stack_, c_.budget);
  }

  void Store(const Value& object, const std::string& member, const Value& index,
             const Value& value) {
    if (member.empty()) {
      // object[i] = value
      if (object.container) {
        const std::string key = index.AsName();
        auto& elements = object.container->elements;
        if (index.number && !key.empty() && std::stoul(key) < elements.size()) {
          elements[std::stoul(key)] = value;
        } else if (!key.empty() && !index.number) {
          // A key known not to be a number names a member, as in object["text"] = value.
          SetMemberOf(*object.container, key, value);
        } else if (elements.size() < kMaxElements) {
          // An unknown key, or a number past the end, appends: storing at 5 in an array of two
          // makes the value the third element. The value is kept, its position is not, and
          // kMaxElements bounds the growth.
          elements.push_back(value);
        }
      }
      return;
    }
    if (const auto sink = MemberSink(object.name, member, c_.fields)) {
      // A field's variable is AS2's way; in AS3 the name is a property.
      if (*sink != Sink::FieldVariable) c_.Show(*sink, 3, value);
    }
    if (object.container) {
      SetMemberOf(*object.container, member, value);
    } else {
      // With no container to hold it, the value is remembered by member name alone, whatever the
      // object; Fetch looks it up the same way.
      c_.Remember(member, value);
    }
  }

  Value Fetch(const Value& object, const std::string& member,
              const Value& index) {
    if (object.container) {
      Value element = ElementOf(*object.container,
                                member.empty() ? index : Value::String(member),
                                c_.budget);
      // The element takes the name and owner it was reached by, since Store chooses a sink from
      // the object's name and the member.
      element.name = names_.Of(member);
      element.owner = object.name;
      return element;
    }
    Value value = Value::Named(names_.Of(member), object.name);
    if (const Value* held = c_.Recall(member); held != nullptr && !member.empty()) {
      // Only the contents come from the remembered value; the name and owner stay those of this
      // access.
      value.strings = held->strings;
      value.container = held->container;
    }
    return value;
  }

  void Call(const std::string& method, const Value& object,
            const std::vector<Value>& arguments) {
    // A negative position means that the method adds no list item; it is tested before the cast,
    // which would turn it into a huge index.
    const int item = ListItemArgument(method);
    if (item >= 0 && static_cast<size_t>(item) < arguments.size()) {
      c_.Show(Sink::ListItem, 3, arguments[item]);
    }
    if ((method == "appendText" || method == "replaceSelectedText") &&
        !arguments.empty()) {
      c_.Show(Sink::Text, 3, arguments[0]);
    }
    if (method == "replaceText" && arguments.size() >= 3) {
      // The new text comes after the begin and end positions, hence the third argument.
      c_.Show(Sink::Text, 3, arguments[2]);
    }
    if ((method == "push" || method == "unshift") && object.container) {
      for (const Value& argument : arguments) {
        if (object.container->elements.size() >= kMaxElements) break;
        // unshift appends just as push does, so the elements are held without regard to their real
        // order.
        object.container->elements.push_back(argument);
      }
    }
  }

  Value& Local(uint32_t index) {
    if (index >= kMaxLocals) {
      // Cleared at each use, so a write to a register past the bound is lost and a read gives an
      // empty value, never one left by another register.
      spare_ = {};
      return spare_;
    }
    // Grown as the code names them: most bodies use a few.
    if (index >= locals_.size()) locals_.resize(index + 1);
    // The reference is good only until the next call, as growing the vector may move the locals.
    return locals_[index];
  }

  // One instruction; false where the code cannot be read on.
  bool Do(uint8_t op, size_t start) {
    switch (op) {
      case 0x2C: {  // pushstring
        const uint32_t index = U30();
        const std::string& text = file_.String(index);
        // One string may be pushed many times: each copy is paid for.
        if (!c_.budget.Take(text.size())) return false;
        // Markup is listed as soon as it is pushed, whatever the code then does with it.
        if (index < textFlow_.size() && textFlow_[index]) {
          c_.list.AddString(Sink::Text, 3, text);
        }
        Push(Value::String(text));
        return true;
      }
      case 0x24:  // pushbyte
        Push(Value::Number(static_cast<int8_t>(U8())));
        return true;
      case 0x25:  // pushshort
        Push(Value::Number(static_cast<int16_t>(U30())));
        return true;
      case 0x2D: case 0x2E: case 0x2F: {  // pushint, pushuint, pushdouble
        uint32_t index = U30();
        size_t at = index == 0 ? SIZE_MAX : index - 1;
        // The index counts within its own pool, from 1, while numbers holds all three in a row:
        // with 3 ints, uint number 2 is at 1 + 3 = 4.
        if (op == 0x2E) at += file_.intCount;
        if (op == 0x2F) at += file_.intCount + file_.uintCount;
        Push(at < file_.numbers.size() ? Value::Number(file_.numbers[at])
                                       : Value{});
        return true;
      }
      case 0xA0: {  // add
        // The right operand is on top, so it is popped first; the other way round would join the
        // strings in reverse.
        const Value b = Pop();
        const Value a = Pop();
        Push(Concat(a, b, c_.budget));
        return true;
      }
      case 0x62:
        Push(Local(U30()));
        return true;
      case 0x63:
        Local(U30()) = Pop();
        return true;
      case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        // The short forms carry the register in the opcode: 0xD2 reads register 2. Register 0
        // starts out empty here, though at run time it holds `this`.
        Push(Local(op - 0xD0));
        return true;
      case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        Local(op - 0xD4) = Pop();
        return true;
      case 0x08:  // kill
        Local(U30()) = {};
        return true;
      case 0x60: {  // getlex
        Value index;
        const std::string& name = Name(U30(), &index);
        // There is no object on the stack, so the lookup goes by the name alone.
        Push(Fetch({}, name, index));
        return true;
      }
      case 0x5D: case 0x5E: {  // findpropstrict, findproperty
        Value index;
        Name(U30(), &index);
        // The object found is not known; the empty value only takes its place for the property
        // access or call that follows.
        Push({});
        return true;
      }
      case 0x66: {  // getproperty
        Value index;
        const std::string& name = Name(U30(), &index);
        const Value object = Pop();
        Push(Fetch(object, name, index));
        return true;
      }
      case 0x61: case 0x68: {  // setproperty, initproperty
        const uint32_t multiname = U30();
        // From the top down lie the value, the name's run-time parts and the object, so the
        // multiname is read first but resolved only after the value is popped.
        const Value value = Pop();
        Value index;
        const std::string& name = Name(multiname, &index);
        const Value object = Pop();
        Store(object, name, index, value);
        return true;
      }
      case 0x6A: case 0x59: {  // deleteproperty, getdescendants
        Value index;
        Name(U30(), &index);
        Pop();
        Push({});
        return true;
      }
      case 0x04: {  // getsuper
        Value index;
        Name(U30(), &index);
        Pop();
        Push({});
        return true;
      }
      case 0x05: {  // setsuper
        const uint32_t multiname = U30();
        Pop();
        Value index;
        Name(multiname, &index);
        Pop();
        return true;
      }
      case 0x46: case 0x4C: case 0x4F:     // callproperty, callproplex,
      case 0x45: case 0x4E: case 0x4A: {   // callpropvoid, callsuper(void),
        const uint32_t multiname = U30();  // constructprop
        const uint32_t count = U30();
        const std::vector<Value> arguments = PopArguments(count);
        Value index;
        const std::string& name = Name(multiname, &index);
        const Value object = Pop();
        if (op == 0x4A) {
          if (name == "Array" || name == "Object") {
            Value built = c_.Build();
            // A single argument to Array may be its length, so it is not taken as an element: new
            // Array(3) stays empty, while new Array("a", "b") gets two.
            if (name == "Array" && arguments.size() > 1) {
              built.container->elements = arguments;
            }
            Push(std::move(built));
          } else {
            Push(Value::Named(names_.Of(name), {}));
          }
          return true;
        }
        Call(name, object, arguments);
        // callproperty, callproplex and callsuper leave a result; the two void forms leave
        // nothing, and a push for them would shift all that follows.
        if (op == 0x46 || op == 0x4C || op == 0x45) Push({});
        return true;
      }
      case 0x41: {  // call
        PopArguments(U30());
        // The receiver and the function under the arguments.
        PopN(2);
        Push({});
        return true;
      }
      case 0x42: {  // construct
        PopArguments(U30());
        Pop();
        Push({});
        return true;
      }
      case 0x43: case 0x44: {  // callmethod, callstatic
        U30();
        PopArguments(U30());
        Pop();
        Push({});
        return true;
      }
      case 0x49:  // constructsuper
        PopArguments(U30());
        Pop();
        return true;
      case 0x53:  // applytype
        PopArguments(U30());
        Pop();
        Push({});
        return true;
      case 0x55: {  // newobject
        const uint32_t count = U30();
        Value object = c_.Build();
        // Each round takes a pair, the value on top of its name. A huge count does no harm to the
        // time taken, as the loop ends with the stack.
        for (uint32_t i = 0; i < count && !stack_.empty(); ++i) {
          Value value = Pop();
          const std::string name = Pop().AsName();
          if (!name.empty()) SetMemberOf(*object.container, name, std::move(value));
        }
        Push(std::move(object));
        return true;
      }
      case 0x56: {  // newarray
        Value array = c_.Build();
        array.container->elements = PopArguments(U30());
        Push(std::move(array));
        return true;
      }
      case 0x29:
        Pop();
        return true;
      case 0x2A: {
        Value top = stack_.empty() ? Value{} : stack_.back();
        Push(std::move(top));
        return true;
      }
      case 0x2B: {
        Value a = Pop();
        Value b = Pop();
        // a was on top and goes back first, so b ends on top.
        Push(std::move(a));
        Push(std::move(b));
        return true;
      }
      // Conversions keep what is known: `var s:String = "x"` coerces.
      case 0x70: case 0x82: case 0x85: case 0x89: case 0x77:
        return true;
      case 0x80: case 0x86:  // coerce, astype
        U30();
        return true;
      case 0x10: {  // jump
        const int32_t offset = S24();
        // Offsets count from the end of the instruction, where pc_ now stands: a jump at 10 takes
        // four bytes, so an offset of 3 leads to 17.
        BranchTo(static_cast<int64_t>(pc_) + offset);
        // Comes after the fork, which needs the stack as it is at the jump; the code that follows
        // is not reached by falling through.
        joins_.Unreachable();
        return true;
      }
      case 0x11: case 0x12: {
        const int32_t offset = S24();
        // The condition goes before the fork, so that both ways on start with the same stack.
        Pop();
        BranchTo(static_cast<int64_t>(pc_) + offset);
        return true;
      }
      case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x13: case 0x14:
      case 0x15: case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A: {
        const int32_t offset = S24();
        PopN(2);
        BranchTo(static_cast<int64_t>(pc_) + offset);
        return true;
      }
      case 0x1B: {  // lookupswitch
        S24();
        const uint32_t cases = U30();
        // The count stored is one less than the number of offsets: a 2 means three of them, 9
        // bytes. The check is done in 64 bits so that it cannot wrap, and it keeps pc_ within the
        // code.
        if (static_cast<uint64_t>(cases) * 3 + 3 > size_ - std::min(pc_, size_)) {
          return false;
        }
        pc_ += (static_cast<size_t>(cases) + 1) * 3;
        Pop();
        joins_.Unreachable();
        (void)start;
        return true;
      }
      case 0x03: case 0x48:  // throw, returnvalue
        Pop();
        joins_.Unreachable();
        return true;
      case 0x47:  // returnvoid
        joins_.Unreachable();
        return true;
      case 0x01: case 0x02: case 0x09: case 0x1D: case 0xF3:
        // These have no operands and leave the operand stack alone. The scope stack is not
        // modelled, so popscope changes nothing here, while pushscope below does take its value
        // off the operand stack.
        return true;
      case 0x06: case 0x92: case 0x94: case 0xC2: case 0xC3: case 0xF0:
      case 0xF1: case 0xF2:
        // The operand must still be read, or its bytes would be taken for the next opcode. The
        // stack keeps its depth, and a local that is counted up or down keeps the value it had.
        U30();
        return true;
      case 0xEF:  // debug
        U8();
        U30();
        U8();
        U30();
        return true;
      case 0x32:  // hasnext2
        U30();
        U30();
        Push({});
        return true;
      case 0x07: case 0x1C: case 0x30:  // dxnslate, pushwith, pushscope
        Pop();
        return true;
      case 0x20: case 0x21: case 0x26: case 0x27: case 0x28: case 0x57:
      case 0x64:
        // Constants such as null, true and NaN, and scope objects: they are pushed as unknown.
        Push({});
        return true;
      case 0x31: case 0x40: case 0x5A: case 0x5F: case 0x6E:
        U30();
        Push({});
        return true;
      case 0x65:  // getscopeobject
        U8();
        Push({});
        return true;
      case 0x58: case 0x6C: case 0xB2:  // newclass, getslot, istype
        U30();
        Pop();
        Push({});
        return true;
      case 0x6D:  // setslot
        U30();
        PopN(2);
        return true;
      case 0x6F:  // setglobalslot
        U30();
        Pop();
        return true;
      case 0x1E: case 0x1F: case 0x23: case 0x87: case 0xB3: case 0xB4:
      case 0xB1:
        PopN(2);
        Push({});
        return true;
      case 0x3A: case 0x3B: case 0x3C: case 0x3D: case 0x3E:  // stores
        PopN(2);
        return true;
      default:
        break;
    }
    // Unary and binary operators.
    if ((op >= 0x35 && op <= 0x39) || (op >= 0x50 && op <= 0x52) ||
        op == 0x71 || op == 0x72 || (op >= 0x73 && op <= 0x76) ||
        op == 0x78 || op == 0x81 || op == 0x83 || op == 0x84 || op == 0x88 ||
        (op >= 0x90 && op <= 0x97 && op != 0x92 && op != 0x94) ||
        op == 0xC0 || op == 0xC1 || op == 0xC4) {
      // One value in, one unknown value out. Conversions to int, uint, Number and Boolean end here
      // too, so unlike the conversions to String above they drop what was known.
      Pop();
      Push({});
      return true;
    }
    if ((op >= 0xA1 && op <= 0xB0) || (op >= 0xC5 && op <= 0xC7)) {
      // Two operands in, one unknown result out; add is handled above because it can join strings.
      PopN(2);
      Push({});
      return true;
    }
    return false;  // not an opcode
  }

  const AbcFile& file_;
  const std::vector<uint8_t>& textFlow_;  // which strings are TLF markup
  FileNames& names_;
  const uint8_t* code_;
  size_t size_;
  WalkContext& c_;
  size_t pc_ = 0;
  // False once an operand ran past the end of the code; it stays so, and Run stops.
  bool ok_ = true;
  std::vector<Value> stack_;
  BranchJoins joins_;
  std::vector<Value> locals_;
  Value spare_;  // a local past the room kept
};

}  // namespace

// bytes must be the same data that ParseAbc was given, as the bodies are held as offsets into it.
// Each body gets a new walker, while the context and the interned names are shared by them all.
void WalkAbc(const AbcFile& file, std::span<const uint8_t> bytes,
             WalkContext& context) {
  // Told once for each string, however often code pushes it.
  std::vector<uint8_t> textFlow(file.strings.size());
  for (size_t i = 0; i < file.strings.size(); ++i) {
    textFlow[i] = IsTextFlowMarkup(file.strings[i]) ? 1 : 0;
  }
  FileNames names(file, context);
  for (const AbcBody& body : file.bodies) {
    // The budget is shared by all bodies, so once it is spent the remaining ones are not started.
    if (context.budget.Spent()) return;
    BodyWalker(file, textFlow, names, bytes.data() + body.offset, body.size,
               context)
        .Run();
  }
}

}  // namespace swfscript
