// action_walker.cpp: the stack walk over AS1/AS2 actions.
#include "script/action_walker.h"

#include <array>
#include <cstring>
#include <vector>

#include "script/branch_joins.h"
#include "script/value_stack.h"

namespace swfscript {

namespace {

constexpr size_t kMaxFrames = 32;
constexpr size_t kMaxArguments = 64;

// Stack effects of the actions that only pop and push unknowns.
struct Effect {
  uint8_t pop;
  uint8_t push;
};

Effect SimpleEffect(uint8_t code, bool* known) {
  *known = true;
  switch (code) {
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
    case 0x28:
    case 0x81: case 0x83: case 0x8A: case 0x8B: case 0x8C: case 0x8F:
      return {0, 0};
    case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x10:
    case 0x11: case 0x13: case 0x22: case 0x29: case 0x2B: case 0x3A:
    case 0x3F: case 0x48: case 0x49: case 0x54: case 0x60: case 0x61:
    case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
    case 0x68:
      return {2, 1};
    case 0x12: case 0x14: case 0x18: case 0x30: case 0x31: case 0x32:
    case 0x33: case 0x36: case 0x37: case 0x3B: case 0x44: case 0x45:
    case 0x46: case 0x4A: case 0x4B: case 0x50: case 0x51: case 0x55:
      return {1, 1};
    case 0x15: case 0x35:
      return {3, 1};
    case 0x17: case 0x20: case 0x25: case 0x26: case 0x2A: case 0x3E:
    case 0x41: case 0x8D: case 0x94: case 0x9E: case 0x9F:
      return {1, 0};
    case 0x23: case 0x24: case 0x27:
      return {3, 0};
    case 0x34:
      return {0, 1};
    case 0x69: case 0x9A:
      return {2, 0};
    default:
      *known = false;
      return {0, 0};
  }
}

class Walker {
 public:
  Walker(const uint8_t* code, size_t size, WalkContext& context)
      : code_(code), size_(size), c_(context) {}

  void Run() {
    size_t pc = 0;
    while (pc < size_) {
      if (!c_.budget.Take(1)) return;
      EndFunctions(pc);
      MeetBranches(pc);
      const uint8_t action = code_[pc++];
      if (action == 0) {
        // The end of a block, but a function body may lie past it.
        if (frames_.empty()) return;
        continue;
      }
      size_t length = 0;
      if (action >= 0x80) {
        if (pc + 2 > size_) return;
        length = code_[pc] | code_[pc + 1] << 8;
        pc += 2;
        if (pc + length > size_) return;
      }
      const uint8_t* data = code_ + pc;
      pc += length;
      Do(action, data, length, pc);
    }
  }

 private:
  struct Frame {
    int32_t function;  // in the context's functions; -1: none kept
    size_t end;
    std::vector<Value> stack;
    BranchJoins joins;
    bool anonymous;
  };

  Value Pop() { return PopValue(stack_); }
  void Push(Value value) { PushValue(stack_, std::move(value)); }
  size_t PopCount() {
    const Value count = Pop();
    // Not a number (NaN too) counts none.
    if (!count.number || !(count.numberValue >= 0)) return 0;
    return static_cast<size_t>(
        std::min<double>(count.numberValue, kMaxArguments));
  }
  std::vector<Value> PopArguments(size_t count) {
    std::vector<Value> arguments;
    for (size_t i = 0; i < count && !stack_.empty(); ++i) {
      arguments.push_back(Pop());
    }
    return arguments;
  }

  // A function body ends where its size says: the stack outside it
  // comes back.
  void EndFunctions(size_t pc) {
    while (!frames_.empty() && pc >= frames_.back().end) {
      Frame& frame = frames_.back();
      stack_ = std::move(frame.stack);
      joins_ = std::move(frame.joins);
      const bool anonymous = frame.anonymous;
      frames_.pop_back();
      ClearRegisters();
      if (anonymous) Push({});  // the function, as a value
    }
  }

  // Where forward branches land, the stacks of the paths meet.
  void MeetBranches(size_t pc) { joins_.Meet(pc, stack_, c_.budget); }
  void BranchTo(size_t target) {
    if (target <= 0) return;
    joins_.Fork(target, stack_, c_.budget);
  }

  Value& Register(uint8_t index) {
    if (index >= registers_.size()) registers_.resize(size_t{index} + 1);
    return registers_[index];
  }

  void ClearRegisters() {
    registers_.clear();
  }

  void DoPush(const uint8_t* data, size_t length) {
    size_t at = 0;
    while (at < length) {
      if (!c_.budget.Take(1)) return;
      const uint8_t type = data[at++];
      switch (type) {
        case 0: {
          const auto* end = static_cast<const uint8_t*>(
              std::memchr(data + at, 0, length - at));
          const size_t n = end == nullptr ? length - at : end - (data + at);
          Push(Value::String(std::string(data + at, data + at + n)));
          at += n + 1;
          break;
        }
        case 1: {
          if (at + 4 > length) return;
          float f;
          std::memcpy(&f, data + at, 4);
          Push(Value::Number(f));
          at += 4;
          break;
        }
        case 2: case 3:
          Push({});
          break;
        case 4:
          if (at + 1 > length) return;
          Push(data[at] < registers_.size() ? registers_[data[at]] : Value{});
          at += 1;
          break;
        case 5:
          Push({});
          at += 1;
          break;
        case 6: {
          if (at + 8 > length) return;
          // The two 32-bit halves are stored high word first.
          uint8_t swapped[8];
          std::memcpy(swapped, data + at + 4, 4);
          std::memcpy(swapped + 4, data + at, 4);
          double d;
          std::memcpy(&d, swapped, 8);
          Push(Value::Number(d));
          at += 8;
          break;
        }
        case 7: {
          if (at + 4 > length) return;
          int32_t i;
          std::memcpy(&i, data + at, 4);
          Push(Value::Number(i));
          at += 4;
          break;
        }
        case 8:
        case 9: {
          // A pool entry may be pushed many times: each copy is paid for.
          const size_t wide = type == 9 ? 1 : 0;
          if (at + 1 + wide > length) return;
          const size_t index = wide ? data[at] | data[at + 1] << 8 : data[at];
          const std::string* text = index < pool_.size() ? &pool_[index] : nullptr;
          if (text != nullptr && !c_.budget.Take(text->size())) return;
          Push(Value::String(text != nullptr ? *text : std::string()));
          at += 1 + wide;
          break;
        }
        default:
          return;  // a type no player knows: the rest cannot be read
      }
    }
  }

  void DoConstantPool(const uint8_t* data, size_t length) {
    pool_.clear();
    if (length < 2) return;
    const size_t count = data[0] | data[1] << 8;
    size_t at = 2;
    for (size_t i = 0; i < count && at < length; ++i) {
      const auto* end =
          static_cast<const uint8_t*>(std::memchr(data + at, 0, length - at));
      const size_t n = end == nullptr ? length - at : end - (data + at);
      pool_.emplace_back(data + at, data + at + n);
      at += n + 1;
    }
    c_.budget.Take(count);
  }

  // A store of value to member of object; a variable path is taken as
  // its owner and last part.
  void Store(std::string_view owner, const std::string& member,
             const Value& value, Container* container) {
    if (const auto sink = MemberSink(owner, member, c_.fields)) {
      c_.Show(*sink, 2, value);
      c_.ParameterReaches(value, *sink);
    }
    if (member == "_accProps" && value.container) {
      if (const Value* name = MemberOf(*value.container, "name")) {
        c_.Show(Sink::AccessibilityName, 2, *name);
      }
      if (const Value* description =
              MemberOf(*value.container, "description")) {
        c_.Show(Sink::AccessibilityDescription, 2, *description);
      }
    }
    if (container != nullptr) {
      SetMemberOf(*container, member, value);
    } else {
      c_.Remember(member, value);
    }
  }

  Value Fetch(const std::string& name, std::string_view owner) {
    Value value = Value::Named(c_.Intern(name), c_.Intern(owner));
    // A parameter of the function walked, by its name.
    if (owner.empty() && !frames_.empty() && frames_.back().function >= 0) {
      const auto& parameters = c_.functions[frames_.back().function].parameters;
      for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i] == name) {
          value.function = frames_.back().function;
          value.parameter = static_cast<int32_t>(i);
          return value;
        }
      }
    }
    if (const Value* held = c_.Recall(name)) {
      value.strings = held->strings;
      value.container = held->container;
    }
    return value;
  }

  void Call(const std::string& method, const Value& object,
            const std::vector<Value>& arguments) {
    const int item = ListItemArgument(method);
    if (item >= 0 && static_cast<size_t>(item) < arguments.size()) {
      c_.Show(Sink::ListItem, 2, arguments[item]);
      c_.ParameterReaches(arguments[item], Sink::ListItem);
    }
    if (method == "replaceSel" && !arguments.empty()) {
      c_.Show(Sink::Text, 2, arguments[0]);
      c_.ParameterReaches(arguments[0], Sink::Text);
    }
    if ((method == "push" || method == "unshift") && object.container) {
      for (const Value& argument : arguments) {
        if (object.container->elements.size() >= kMaxElements) break;
        object.container->elements.push_back(argument);
      }
    }
  }

  // A call of a function of the movie: each argument goes where its
  // parameter went.
  void CallOwn(const std::string& name, const std::vector<Value>& arguments) {
    const auto found = c_.functionsByName.find(name);
    if (found == c_.functionsByName.end()) return;
    const FunctionSinks& function = c_.functions[found->second];
    for (size_t i = 0; i < arguments.size() && i < function.sinks.size(); ++i) {
      for (const Sink sink : function.sinks[i]) {
        c_.Show(sink, 2, arguments[i]);
      }
    }
  }

  void Do(uint8_t action, const uint8_t* data, size_t length, size_t next) {
    switch (action) {
      case 0x88:
        DoConstantPool(data, length);
        return;
      case 0x96:
        DoPush(data, length);
        return;
      case 0x0A: case 0x21: case 0x47: {
        const Value b = Pop();
        const Value a = Pop();
        Push(Concat(a, b, c_.budget));
        return;
      }
      case 0x1C: {  // GetVariable
        std::string_view owner;
        const std::string path = Pop().AsName();
        const std::string last(LastPart(path, &owner));
        Push(Fetch(last, owner));
        return;
      }
      case 0x4E: {  // GetMember
        const Value name = Pop();
        const Value object = Pop();
        if (object.container) {
          Value element = ElementOf(*object.container, name, c_.budget);
          element.name = c_.Intern(name.AsName());
          element.owner = object.name;
          Push(std::move(element));
        } else {
          const std::string member = name.AsName();
          Push(member.empty() ? Value::Named({}, object.name)
                              : Fetch(member, object.name));
        }
        return;
      }
      case 0x4F: {  // SetMember
        const Value value = Pop();
        const Value name = Pop();
        const Value object = Pop();
        const std::string member = name.AsName();
        if (member.empty()) {
          // object[i] = value: an element of a built array.
          if (object.container &&
              object.container->elements.size() < kMaxElements) {
            object.container->elements.push_back(value);
          }
          return;
        }
        if (object.container && name.number) {
          const size_t at = std::stoul(member);
          auto& elements = object.container->elements;
          if (at < elements.size()) {
            elements[at] = value;
          } else if (elements.size() < kMaxElements) {
            elements.push_back(value);
          }
          return;
        }
        Store(object.name, member, value, object.container);
        return;
      }
      case 0x1D: {  // SetVariable
        const Value value = Pop();
        const std::string path = Pop().AsName();
        std::string_view owner;
        const std::string last(LastPart(path, &owner));
        if (!last.empty()) Store(owner, last, value, nullptr);
        return;
      }
      case 0x3C: {  // DefineLocal
        const Value value = Pop();
        const std::string name = Pop().AsName();
        // On a timeline, `var` sets the timeline's variable.
        if (frames_.empty()) {
          Store({}, name, value, nullptr);
        } else {
          c_.Remember(name, value);
        }
        return;
      }
      case 0x42: {  // InitArray
        const size_t count = PopCount();
        Value array = c_.Build();
        array.container->elements = PopArguments(count);
        Push(std::move(array));
        return;
      }
      case 0x43: {  // InitObject
        const size_t count = PopCount();
        Value object = c_.Build();
        for (size_t i = 0; i < count && !stack_.empty(); ++i) {
          Value value = Pop();
          const std::string name = Pop().AsName();
          if (!name.empty()) {
            SetMemberOf(*object.container, name, std::move(value));
          }
        }
        Push(std::move(object));
        return;
      }
      case 0x52: {  // CallMethod
        const std::string method = Pop().AsName();
        const Value object = Pop();
        const std::vector<Value> arguments = PopArguments(PopCount());
        Call(method, object, arguments);
        Push({});
        return;
      }
      case 0x3D: {  // CallFunction
        const std::string name = Pop().AsName();
        const std::vector<Value> arguments = PopArguments(PopCount());
        CallOwn(name, arguments);
        Push({});
        return;
      }
      case 0x40: {  // NewObject
        const std::string type = Pop().AsName();
        std::vector<Value> arguments = PopArguments(PopCount());
        if (type == "Array") {
          Value array = c_.Build();
          // new Array(n) makes n empty elements; more arguments are them.
          if (arguments.size() > 1) array.container->elements = std::move(arguments);
          Push(std::move(array));
        } else if (type == "Object") {
          Push(c_.Build());
        } else {
          Push({});
        }
        return;
      }
      case 0x53: {  // NewMethod
        Pop();
        Pop();
        PopArguments(PopCount());
        Push({});
        return;
      }
      case 0x4C: {  // PushDuplicate
        Value top = stack_.empty() ? Value{} : stack_.back();
        Push(std::move(top));
        return;
      }
      case 0x4D: {  // StackSwap
        Value a = Pop();
        Value b = Pop();
        Push(std::move(a));
        Push(std::move(b));
        return;
      }
      case 0x87:  // StoreRegister
        if (length >= 1) {
          Register(data[0]) = stack_.empty() ? Value{} : stack_.back();
        }
        return;
      case 0x2C: {  // ImplementsOp
        Pop();
        PopArguments(PopCount());
        return;
      }
      case 0x99:  // Jump
      case 0x9D: {  // If
        if (action == 0x9D) Pop();
        if (length < 2) return;
        const auto offset = static_cast<int16_t>(data[0] | data[1] << 8);
        if (offset > 0) BranchTo(next + static_cast<size_t>(offset));
        if (action == 0x99) joins_.Unreachable();
        return;
      }
      case 0x9B:    // DefineFunction
      case 0x8E: {  // DefineFunction2
        DefineFunction(action == 0x8E, data, length, next);
        return;
      }
      default: {
        bool known = false;
        const Effect effect = SimpleEffect(action, &known);
        for (uint8_t i = 0; i < effect.pop; ++i) Pop();
        for (uint8_t i = 0; i < effect.push; ++i) Push({});
        return;
      }
    }
  }

  void DefineFunction(bool two, const uint8_t* data, size_t length,
                      size_t next) {
    // The name, then the parameters; the code size is the record's last
    // two bytes in both forms.
    if (length < 3) return;
    const bool anonymous = data[0] == 0;
    const size_t bodySize = data[length - 2] | data[length - 1] << 8;
    if (frames_.size() >= kMaxFrames) return;  // walked as part of this one
    if (!c_.budget.Take(stack_.size() + joins_.size() + 1)) return;
    // The name and the parameters (in DefineFunction2 each with the
    // register it is kept in, 0 for none).
    std::vector<std::pair<std::string, uint8_t>> parameters;
    const auto* nameEnd =
        static_cast<const uint8_t*>(std::memchr(data, 0, length - 2));
    std::string name;
    if (nameEnd != nullptr) {
      name.assign(data, nameEnd);
      size_t at = static_cast<size_t>(nameEnd - data) + 1;
      const size_t count = at + 2 <= length ? data[at] | data[at + 1] << 8 : 0;
      at += two ? 5 : 2;
      for (size_t i = 0; i < count && i < kMaxParameters && at < length - 2;
           ++i) {
        const uint8_t reg = two ? data[at++] : 0;
        const auto* end = static_cast<const uint8_t*>(
            std::memchr(data + at, 0, length - 2 - std::min(at, length - 2)));
        if (end == nullptr) break;
        parameters.emplace_back(std::string(data + at, end), reg);
        at = static_cast<size_t>(end - data) + 1;
      }
    }
    int32_t function = -1;
    if (!name.empty() && c_.functions.size() < kMaxFunctions) {
      function = static_cast<int32_t>(c_.functions.size());
      FunctionSinks sinks;
      for (const auto& parameter : parameters) {
        sinks.parameters.push_back(parameter.first);
      }
      sinks.sinks.resize(parameters.size());
      c_.functions.push_back(std::move(sinks));
      c_.functionsByName[name] = static_cast<size_t>(function);
    }
    frames_.push_back({function, next + bodySize, std::move(stack_),
                       std::move(joins_), anonymous});
    stack_.clear();
    joins_ = BranchJoins();
    ClearRegisters();
    for (size_t i = 0; i < parameters.size(); ++i) {
      const uint8_t reg = parameters[i].second;
      if (reg == 0 || function < 0) continue;
      Value marker;
      marker.function = function;
      marker.parameter = static_cast<int32_t>(i);
      Register(reg) = marker;
    }
  }

  const uint8_t* code_;
  size_t size_;
  WalkContext& c_;
  std::vector<Value> stack_;
  std::vector<std::string> pool_;
  BranchJoins joins_;
  std::vector<Frame> frames_;
  // Grown as the code names them (at most 256): most blocks use none.
  std::vector<Value> registers_;
};

}  // namespace

void WalkActions(const uint8_t* code, size_t size, WalkContext& context) {
  Walker(code, size, context).Run();
}

}  // namespace swfscript
