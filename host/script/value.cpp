// value.cpp: combining what walkers know of values.
#include "script/value.h"

#include <cmath>
#include <cstdio>

namespace swfscript {

Value Value::String(std::string text) {
  Value value;
  value.strings =
      std::make_shared<const std::vector<std::string>>(1, std::move(text));
  value.exact = true;
  return value;
}

Value Value::Number(double number) {
  Value value;
  value.number = true;
  value.numberValue = number;
  return value;
}

Value Value::Named(std::string_view name, std::string_view owner) {
  Value value;
  value.name = name;
  value.owner = owner;
  return value;
}

std::string Value::AsName() const {
  if (const std::string* text = Exact()) return *text;
  // 3 gives "3", while -1, 2.5 and 1e9 give an empty name. The bounds keep the cast defined and
  // the digits within what ElementOf's stoul can hold.
  if (number && std::isfinite(numberValue) && numberValue >= 0 &&
      numberValue < 1e9 && numberValue == std::floor(numberValue)) {
    return std::to_string(static_cast<uint64_t>(numberValue));
  }
  return {};
}

namespace {

// Appends the pieces of from to out, joining the first to out's last when
// join (two literals side by side), within the bounds.
void AppendPieces(std::vector<std::string>& out, const Value& from, bool join,
                  Budget& budget) {
  if (!from.HasStrings()) return;
  for (size_t i = 0; i < from.strings->size(); ++i) {
    const std::string& piece = (*from.strings)[i];
    // The extra one makes empty pieces cost something too. When the budget runs out, out keeps
    // what it has so far.
    if (!budget.Take(piece.size() + 1)) return;
    if (i == 0 && join && !out.empty()) {
      if (out.back().size() + piece.size() <= kMaxPieceBytes) {
        out.back() += piece;
      }
      continue;
    }
    if (out.size() == kMaxPieces) return;
    out.push_back(piece.substr(0, kMaxPieceBytes));
  }
}

}  // namespace

Value Concat(const Value& a, const Value& b, Budget& budget) {
  if (!a.HasStrings() && !b.HasStrings()) return {};
  // Full already: the value stays as it is, shared, rather than be copied
  // (a string doubled over and over costs nothing more).
  const bool joinTooLong =
      a.exact && b.exact &&
      a.strings->back().size() + b.strings->front().size() > kMaxPieceBytes;
  // b is dropped here. With a literal of 4000 bytes and one of 100, the join would be 4100, over
  // 4096, so a's strings come back alone, no longer exact because the text is incomplete.
  if (a.HasStrings() && (a.strings->size() >= kMaxPieces || joinTooLong)) {
    Value same = a;
    same.exact = false;
    same.name = {};
    same.owner = {};
    same.container = nullptr;
    return same;
  }
  auto pieces = std::make_shared<std::vector<std::string>>();
  AppendPieces(*pieces, a, false, budget);
  // Only two literals are known to lie side by side; a concatenation's
  // pieces have run-time parts between them.
  AppendPieces(*pieces, b, a.exact && b.exact, budget);
  Value value;
  value.strings = std::move(pieces);
  // "Sign " + "in" becomes the single piece "Sign in", still fit as a name; with a run-time part
  // on either side it is not.
  value.exact = a.exact && b.exact;
  return value;
}

// When only one side has strings it is returned whole, with its name, container and exactness. A
// merge of two keeps the strings alone and is never exact.
Value Either(const Value& a, const Value& b, Budget& budget) {
  if (!b.HasStrings()) return a;
  if (!a.HasStrings()) return b;
  // Compares the shared pointers, not the texts, which spares a copy when both paths carry the
  // same value.
  if (a.strings == b.strings) return a;
  auto pieces = std::make_shared<std::vector<std::string>>();
  AppendPieces(*pieces, a, false, budget);
  AppendPieces(*pieces, b, false, budget);
  Value value;
  value.strings = std::move(pieces);
  return value;
}

// The result points into the members vector, so a SetMemberOf that adds a member may leave it
// dangling.
const Value* MemberOf(const Container& container, std::string_view name) {
  for (const auto& [key, value] : container.members) {
    if (key == name) return &value;
  }
  return nullptr;
}

void SetMemberOf(Container& container, std::string name, Value value) {
  for (auto& [key, held] : container.members) {
    if (key == name) {
      held = std::move(value);
      return;
    }
  }
  // A full container still takes new values for names it holds; only new names are dropped.
  if (container.members.size() < kMaxElements) {
    container.members.emplace_back(std::move(name), std::move(value));
  }
}

Value ElementOf(const Container& container, const Value& index,
                Budget& budget) {
  const std::string key = index.AsName();
  // Members come first, even for a number: a member named "3" wins over element 3. A known index
  // past the end, or a literal name that is no member, gives an unknown value, not a guess among
  // the elements.
  if (!key.empty()) {
    if (const Value* member = MemberOf(container, key)) return *member;
    if (index.number && !key.empty()) {
      const size_t at = std::stoul(key);
      if (at < container.elements.size()) return container.elements[at];
      return {};
    }
    if (index.exact) return {};
  }
  Value any;
  // With elements "Yes" and "No" and an unknown index, the result holds both strings. Elements
  // without strings add nothing.
  for (const Value& element : container.elements) {
    if (!budget.Take(1)) break;
    any = Either(any, element, budget);
  }
  return any;
}

std::string_view LastPart(std::string_view path, std::string_view* owner) {
  // "_root.menu.title" gives "title" with owner "menu"; a path without a separator is its own last
  // part and has an empty owner. Both results are views into path and must not outlive its text.
  const size_t cut = path.find_last_of("./:");
  std::string_view last = cut == std::string_view::npos ? path
                                                        : path.substr(cut + 1);
  if (owner != nullptr) {
    std::string_view before =
        cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
    const size_t cut2 = before.find_last_of("./:");
    *owner = cut2 == std::string_view::npos ? before : before.substr(cut2 + 1);
  }
  return last;
}

}  // namespace swfscript
