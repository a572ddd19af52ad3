// script_text_test.cpp: the strings scripts show, over crafted scripts.
//
// A table of statements for each sink and for the noise patterns that
// must stay out (traces, errors, comparisons, option values, names), for
// AS1/AS2 actions and for AS3 ABC; then the tag walk's places for
// scripts, damaged and hostile bytecode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "kxtest/script_writer.h"
#include "kxtest/swf_writer.h"
#include "script/html_text.h"
#include "script/script_text.h"
#include "text/movie_check.h"

namespace {

using namespace kxhost::swf;
using swfscript::ScriptString;
using swfscript::Sink;
namespace a = action;
namespace v = avm2;

// Reads scripts from a whole movie held in memory: PlainBody gets at the bytes through the
// callback, and ReadScriptText walks the body it returns. The callback holds a reference to movie,
// which is fine here because body dies before this function returns; a body handed to a caller
// would outlive a temporary movie.
std::vector<ScriptString> ReadMovieBytes(const Bytes& movie, int version) {
  auto body = swftext::PlainBody(
      [&movie](uint64_t offset, void* out, size_t count) -> ssize_t {
        // This test has to come before the subtraction below, where an offset beyond the end would
        // wrap to a huge size_t.
        if (offset >= movie.size()) return 0;
        // The last read comes back short instead of failing: for a 100-byte movie, 64 bytes asked
        // at offset 90 give 10.
        const size_t n = std::min<size_t>(count, movie.size() - offset);
        std::memcpy(out, movie.data() + offset, n);
        return static_cast<ssize_t>(n);
      });
  return swfscript::ReadScriptText(*body, version);
}

// Wraps the tags in a movie and reads it. The version goes both into the header and to the reader,
// so the two agree; it decides how string bytes are decoded, and the default of 8 is on the UTF-8
// side.
std::vector<ScriptString> Read(const std::vector<Bytes>& tags,
                               uint8_t version = 8) {
  MovieSpec header;
  header.version = version;
  return ReadMovieBytes(Movie(tags, header), version);
}

Bytes DoAction(const Actions& actions) {
  return Tag(OtherTag::DoAction, actions.Take());
}

// An edit text field bound to a variable. It has no text of its own, so whatever a test sees for
// it must have come from a script that sets the variable.
Bytes Field(const std::string& variable) {
  EditTextSpec field;
  field.variableName = variable;
  field.hasText = false;
  return EditTextTag(field);
}

// An expected string. The language defaults to 2 for the action tests; the ABC tests pass 3.
ScriptString S(std::string text, Sink sink, int as = 2) {
  return {std::move(text), sink, as};
}

// Renders a result as one string, so that a failed comparison prints both lists whole. The order
// counts as much as the contents, and an empty list gives "", so a case that expects {} demands
// that nothing at all is found.
std::string Show(const std::vector<ScriptString>& strings) {
  std::string out;
  for (const ScriptString& s : strings) {
    out += "[" + s.text + "|" + swfscript::SinkName(s.sink) + "|" +
           std::to_string(s.as) + "]";
  }
  return out;
}

// One movie and what must be read from it. The name also becomes the test's name through CaseName,
// and a name containing "Latin-1" makes As2Test read the movie as version 5.
struct Case {
  const char* name;
  std::vector<Bytes> tags;
  std::vector<ScriptString> expected;
};

// obj.method(args...): arguments pushed last first, then their count.
Actions CallMethod(const std::string& object, const std::string& method,
                   const std::vector<std::string>& arguments) {
  Actions out;
  // With {"0", "White lilies"} the label is pushed first and "0" last, so that the first argument
  // ends nearest the top. Every argument is pushed as a string, an index too.
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    out.Push(*it);
  }
  // CallMethod takes the method name, the object, the count and then the arguments. The Pop drops
  // the call's result, which leaves the stack as it was, so calls can be appended to one another
  // or to other actions.
  out.PushInt(static_cast<int32_t>(arguments.size()))
      .GetVariable(object)
      .Push(method)
      .Op(a::kCallMethod)
      .Op(a::kPop);
  return out;
}

Actions CallFunction(const std::string& function,
                     const std::vector<std::string>& arguments) {
  Actions out;
  for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
    out.Push(*it);
  }
  // As in CallMethod but without an object: the name lies directly on the count, and the Pop again
  // leaves the stack level.
  out.PushInt(static_cast<int32_t>(arguments.size()))
      .Push(function)
      .Op(a::kCallFunction)
      .Op(a::kPop);
  return out;
}

// The cases come in two halves: strings that reach something a reader sees, then strings that must
// stay out. Expected strings are listed in the order the reader reports them, since Show compares
// order.
std::vector<Case> As2Cases() {
  std::vector<Case> cases;
  cases.push_back({"text member",
                   {DoAction(Actions().SetMember("result_txt", "text",
                                                 "The museum opens at ten."))},
                   {S("The museum opens at ten.", Sink::Text)}});
  // The markup goes through the HTML reading: the entity becomes "&", the bold tags vanish inside
  // the line, and the paragraph break becomes a newline.
  cases.push_back(
      {"htmlText member read as HTML",
       {DoAction(Actions().SetMember(
           "answer", "htmlText",
           "<p align='left'>Fish &amp; chips</p><p>at <b>nine</b></p>"))},
       {S("Fish & chips\nat nine", Sink::HtmlText)}});
  // The same object is reached in two ways: the name through GetMember and SetMember on the stack,
  // the description through a dotted path given to SetVariable. Both must lead to the
  // accessibility sinks.
  cases.push_back(
      {"accessibility name and description",
       {DoAction(Actions()
                     .GetVariable("playButton")
                     .Push("_accProps")
                     .Op(a::kGetMember)
                     .Push("name")
                     .Push("Play the film")
                     .Op(a::kSetMember)
                     .SetVariable("playButton._accProps.description",
                                  "Starts the film from the beginning"))},
       {S("Play the film", Sink::AccessibilityName),
        S("Starts the film from the beginning",
          Sink::AccessibilityDescription)}});
  // Here no member called "name" is ever set. The object is built with one pair and then stored as
  // _accProps, so the sink has to be found from the keys inside the stored value.
  cases.push_back(
      {"accessibility object built whole",
       {DoAction(Actions()
                     .GetVariable("closeButton")
                     .Push("_accProps")
                     .Push("name")
                     .Push("Close the window")
                     .PushInt(1)
                     .Op(a::kInitObject)
                     .Op(a::kSetMember))},
       {S("Close the window", Sink::AccessibilityName)}});
  // A field may be bound by a bare name or by a path, and a script may set it by SetVariable or by
  // DefineLocal. This DefineLocal stands outside any function, so it sets the timeline's variable;
  // the case of a local inside a function, further down, expects the opposite.
  cases.push_back(
      {"field variables by name, path and var",
       {Field("intro"), Field("_root.status"), Field("greeting"),
        DoAction(Actions()
                     .SetVariable("intro", "Welcome to our site")
                     .SetVariable("_root.status", "Loading the gallery")
                     .Push("greeting")
                     .Push("Good morning")
                     .Op(a::kDefineLocal))},
       {S("Welcome to our site", Sink::FieldVariable),
        S("Loading the gallery", Sink::FieldVariable),
        S("Good morning", Sink::FieldVariable)}});
  // The field's tag follows the script that sets its variable, so a match made only against the
  // fields met so far would miss this string.
  cases.push_back({"field variable defined after the script",
                   {DoAction(Actions().SetMember("_root", "headline",
                                                 "Summer sale")),
                    Field("headline")},
                   {S("Summer sale", Sink::FieldVariable)}});
  // Three shapes of label: the first argument of addItem, the second of addItemAt (after the
  // index), and the label property of an object. The data that goes with them, "r1" and "t7", and
  // the index "0" must not be shown.
  cases.push_back(
      {"list items: addItem label, addItemAt label, object label",
       {DoAction(CallMethod("list", "addItem", {"Red roses", "r1"})
                     .Append(CallMethod("list", "addItemAt",
                                        {"0", "White lilies"}))
                     .Push("label")
                     .Push("Yellow tulips")
                     .Push("data")
                     .Push("t7")
                     .PushInt(2)
                     .Op(a::kInitObject)
                     .PushInt(1)
                     .GetVariable("list")
                     .Push("addItem")
                     .Op(a::kCallMethod)
                     .Op(a::kPop))},
       {S("Red roses", Sink::ListItem), S("White lilies", Sink::ListItem),
        S("Yellow tulips", Sink::ListItem)}});
  // The value of n is unknown, so it splits the sum into two pieces, and each is reported without
  // its outer spaces: "You have " gives "You have".
  cases.push_back({"concatenation keeps its literal pieces",
                   {DoAction(Actions()
                                 .GetVariable("score_txt")
                                 .Push("text")
                                 .Push("You have ")
                                 .GetVariable("n")
                                 .Op(a::kAdd2)
                                 .Push(" points")
                                 .Op(a::kAdd2)
                                 .Op(a::kSetMember))},
                   {S("You have", Sink::Text), S("points", Sink::Text)}});
  // The counterpart of the case above: with nothing unknown between them the literals join, and
  // the space inside the result is kept.
  cases.push_back({"literals side by side are one piece",
                   {DoAction(Actions()
                                 .GetVariable("t")
                                 .Push("text")
                                 .Push("Good ")
                                 .Push("evening")
                                 .Op(a::kStringAdd)
                                 .Op(a::kSetMember))},
                   {S("Good evening", Sink::Text)}});
  cases.push_back({"constant pool entries",
                   {DoAction(Actions()
                                 .Pool({"t", "text", "From the pool"})
                                 .PushPool(0)
                                 .Op(a::kGetVariable)
                                 .PushPool(1)
                                 .PushPool(2)
                                 .Op(a::kSetMember))},
                   {S("From the pool", Sink::Text)}});
  // InitArray takes its first element from the top of the stack, so "Monday" is pushed last to be
  // element 0. The index i is unknown, so every element may reach the field and both are expected.
  // The array is also stored in one DoAction tag and read in another, so variables must live on
  // between tags.
  cases.push_back(
      {"array elements through a variable",
       {DoAction(Actions()
                     .Push("days")
                     .Push("Tuesday")
                     .Push("Monday")
                     .PushInt(2)
                     .Op(a::kInitArray)
                     .Op(a::kSetVariable)),
        DoAction(Actions()
                     .GetVariable("day_txt")
                     .Push("text")
                     .GetVariable("days")
                     .GetVariable("i")
                     .Op(a::kGetMember)
                     .Op(a::kSetMember))},
       {S("Monday", Sink::Text), S("Tuesday", Sink::Text)}});
  // No field is bound to "message", so storing the string there shows nothing by itself. It counts
  // because the variable's value is later set as a text member.
  cases.push_back({"a variable's string reaching a field",
                   {DoAction(Actions()
                                 .SetVariable("message", "Your order is saved")
                                 .GetVariable("status_txt")
                                 .Push("text")
                                 .GetVariable("message")
                                 .Op(a::kSetMember))},
                   {S("Your order is saved", Sink::Text)}});
  {
    // t.text = ok ? "Correct" : "Try again"
    Actions yes = Actions().Push("Correct");
    // The arm that runs when the condition is false. It is placed first in the bytecode, straight
    // after the If.
    Actions no = Actions().Push("Try again");
    // Takes the false arm past the true one. Offsets count from the end of the branching action,
    // so the size of the true arm is exactly the distance.
    Actions jump = Actions().Jump(static_cast<int16_t>(yes.size()));
    // The If skips the false arm and its jump, landing on the true arm. Each path leaves one value
    // on the stack for the single SetMember where they meet, so a walk that followed only one path
    // would lose a string. "Correct" is expected first although "Try again" comes earlier in the
    // bytes.
    cases.push_back({"both arms of a conditional",
                     {DoAction(Actions()
                                   .GetVariable("t")
                                   .Push("text")
                                   .GetVariable("ok")
                                   .If(static_cast<int16_t>(no.size() +
                                                            jump.size()))
                                   .Append(no)
                                   .Append(jump)
                                   .Append(yes)
                                   .Op(a::kSetMember))},
                     {S("Correct", Sink::Text), S("Try again", Sink::Text)}});
  }
  // The function is defined between the push of "text" and the push of its value. Its body must be
  // walked on a stack of its own: were it to disturb the outer one, the last SetMember would no
  // longer find "outer" and "text" under its value.
  cases.push_back(
      {"function bodies, and the stack outside them",
       {DoAction(Actions()
                     .GetVariable("outer")
                     .Push("text")
                     .Function("show", {"x"},
                               Actions().SetMember("inner", "text",
                                                   "Inside the function"))
                     .Push("Outside the function")
                     .Op(a::kSetMember))},
       {S("Inside the function", Sink::Text),
        S("Outside the function", Sink::Text)}});
  // StoreRegister copies the top of the stack without taking it, hence the Pop. After that the
  // string exists only in register 1, from where PushRegister fetches it.
  cases.push_back({"registers",
                   {DoAction(Actions()
                                 .Push("Kept in a register")
                                 .StoreRegister(1)
                                 .Op(a::kPop)
                                 .GetVariable("t")
                                 .Push("text")
                                 .PushRegister(1)
                                 .Op(a::kSetMember))},
                   {S("Kept in a register", Sink::Text)}});
  // Scripts also sit in places other than a DoAction tag at the top level: in a sprite's own tag
  // list, and in a DoInitAction tag.
  cases.push_back(
      {"inside sprites, and DoInitAction",
       {Tag(39, [] {
          Bytes body;
          // The sprite's id, followed by its frame count; the nested tags start right after these
          // four bytes.
          PutU16(body, 5);
          PutU16(body, 1);
          PutBytes(body, DoAction(Actions().SetMember("a", "text",
                                                      "In a sprite")));
          // A sprite's tag list has its own End tag, separate from the movie's.
          PutBytes(body, EndTag());
          return body;
        }()),
        Tag(59, [] {
          Bytes body;
          // DoInitAction starts with the id of a sprite, and the actions follow. A reader that
          // took these two bytes for actions would start in the wrong place.
          PutU16(body, 5);
          PutBytes(body,
                   Actions().SetMember("b", "text", "Initialised").Take());
          return body;
        }())},
       {S("In a sprite", Sink::Text), S("Initialised", Sink::Text)}});
  // Repeats are dropped per pair of text and sink: of the three assignments the second adds
  // nothing, while the third is kept because its sink differs.
  cases.push_back({"each text and sink once",
                   {DoAction(Actions()
                                 .SetMember("a", "text", "Again")
                                 .SetMember("b", "text", "Again")
                                 .SetMember("b", "htmlText", "Again"))},
                   {S("Again", Sink::Text), S("Again", Sink::HtmlText)}});
  // As2Test reads this movie as version 5 because of the case's name. The single byte E9 is then a
  // Latin-1 letter, and it must come out as the UTF-8 pair C3 A9.
  cases.push_back({"movies before version 6 hold Latin-1",
                   {DoAction(Actions().SetMember("t", "text", "Caf\xE9"))},
                   {S("Caf\xC3\xA9", Sink::Text)}});

  // The noise: none of it is shown.
  cases.push_back({"trace", {DoAction(Actions().Push("Debug: loaded").Op(a::kTrace))}, {}});
  // The message goes only to the constructor of Error and is then thrown, so it never reaches a
  // sink.
  cases.push_back({"throw new Error",
                   {DoAction(Actions()
                                 .Push("Could not load the data")
                                 .PushInt(1)
                                 .Push("Error")
                                 .Op(a::kNewObject)
                                 .Op(a::kThrow))},
                   {}});
  // The branch offset of 0 leads to the next action either way, so the comparison is the only use
  // made of "Paris".
  cases.push_back({"comparison",
                   {DoAction(Actions()
                                 .GetVariable("answer")
                                 .Push("Paris")
                                 .Op(a::kEquals2)
                                 .Op(a::kNot)
                                 .If(0))},
                   {}});
  // Strings that look like readable words but go to a property, a call or a variable that shows
  // nothing. The addItem call proves that the walk gets this far: its label "x" is reported and
  // its data is not.
  cases.push_back(
      {"option values and names",
       {DoAction(Actions()
                     .SetMember("format", "font", "Arial Narrow")
                     .Append(CallMethod("button", "setStyle",
                                        {"themeColor", "haloBlue"}))
                     .Append(CallFunction("gotoAndPlay", {"intro scene"}))
                     .Append(CallMethod("_root", "attachMovie",
                                        {"clip", "clip one", "1"}))
                     .Append(CallMethod("list", "addItem", {"x", "data only"}))
                     .SetVariable("hidden", "Not in any field"))},
       {S("x", Sink::ListItem)}});
  // A NaN as a count of arguments was cast to an integer, which is
  // undefined (found by the fuzzer): it counts none.
  cases.push_back({"NaN as a count",
                   {DoAction(Actions()
                                 .Push("Kept")
                                 .Record(0x96, {1, 0x00, 0x00, 0xC0, 0x7F})
                                 .Op(a::kInitArray)
                                 .Op(a::kPop)
                                 .SetMember("t", "text", "After the array"))},
                   {S("After the array", Sink::Text)}});
  // There is a field called "intro", but a DefineLocal inside a function makes a variable of that
  // call only, so the field never shows the string.
  cases.push_back({"a local named like a field",
                   {Field("intro"),
                    DoAction(Actions().Function(
                        "f", {},
                        Actions().Push("intro").Push("Local only").Op(
                            a::kDefineLocal)))},
                   {}});
  // The value does reach a text member, but its one known piece holds only a colon and spaces, and
  // a piece without words is not reported.
  cases.push_back({"pieces without words",
                   {DoAction(Actions()
                                 .GetVariable("t")
                                 .Push("text")
                                 .GetVariable("a")
                                 .Push(" : ")
                                 .Op(a::kAdd2)
                                 .GetVariable("b")
                                 .Op(a::kAdd2)
                                 .Op(a::kSetMember))},
                   {}});
  return cases;
}

class As2Test : public ::testing::TestWithParam<Case> {};

TEST_P(As2Test, ShowsWhatReachesASink) {
  const Case& c = GetParam();
  // Case has no version of its own; the name alone chooses. Renaming the Latin-1 case would turn
  // it into a version 8 movie, whose strings are not read as Latin-1.
  const bool latin = std::string(c.name).find("Latin-1") != std::string::npos;
  EXPECT_EQ(Show(Read(c.tags, latin ? 5 : 8)), Show(c.expected));
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name and needs each
// name to be unique. "list items: addItem" becomes "list_items__addItem", so two cases whose names
// differ only in punctuation would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char ch : std::string(info.param.name)) {
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Actions, As2Test, ::testing::ValuesIn(As2Cases()),
                         CaseName);

// --- AS3 ----------------------------------------------------------------

Bytes AbcMovieTag(const std::function<void(Abc&, AbcCode&)>& build) {
  // Builds a DoABC tag with a single method body. The case adds its names, strings and
  // instructions between a fixed beginning and end, and the finished code is handed to abc before
  // abc is taken.
  Abc abc;
  AbcCode code(abc);
  // The usual start of an AVM2 method: it puts "this" on the scope stack, which GetLex and
  // FindPropStrict search for names.
  code.Op(v::kGetLocal0).Op(v::kPushScope);
  build(abc, code);
  // Ends the method properly for cases that run to their last instruction; after the case that
  // ends in a throw it is simply not reached.
  code.Op(v::kReturnVoid);
  abc.Body(code.bytes());
  return DoAbcTag(abc.Take());
}

// Holds a function and not finished tags as Case does, because the code has to be written against
// the Abc that AbcMovieTag creates for it.
struct AbcCase {
  const char* name;
  std::function<void(Abc&, AbcCode&)> build;
  std::vector<ScriptString> expected;
};

std::vector<AbcCase> As3Cases() {
  std::vector<AbcCase> cases;
  // InitProperty must count as an assignment just like SetProperty. The HTML also shows that
  // entities are decoded after tags are recognised: "&lt;10&gt;" ends as the text "<10>" and is
  // not dropped as a tag.
  cases.push_back({"text and htmlText",
                   [](Abc&, AbcCode& c) {
                     c.NameOp(v::kGetLex, "title_txt")
                         .PushString("Opening hours")
                         .NameOp(v::kSetProperty, "text")
                         .NameOp(v::kGetLex, "body_txt")
                         .PushString("<p>Daily &lt;10&gt; to <i>six</i></p>")
                         .NameOp(v::kInitProperty, "htmlText");
                   },
                   {S("Opening hours", Sink::Text, 3),
                    S("Daily <10> to six", Sink::HtmlText, 3)}});
  // The first object is fetched from a button by its property name. The second is only constructed
  // and kept in local 1, never attached to anything, so its class name is all that tells that
  // "description" is an accessibility text.
  cases.push_back(
      {"accessibility properties, fetched and built",
       [](Abc&, AbcCode& c) {
         c.NameOp(v::kGetLex, "playButton")
             .NameOp(v::kGetProperty, "accessibilityProperties")
             .PushString("Play the film")
             .NameOp(v::kSetProperty, "name")
             .NameOp(v::kFindPropStrict, "AccessibilityProperties")
             .NameOp(v::kConstructProp, "AccessibilityProperties", {0})
             .Op(v::kSetLocal1)
             .Op(v::kGetLocal1)
             .PushString("Stops the film")
             .NameOp(v::kSetProperty, "description");
       },
       {S("Play the film", Sink::AccessibilityName, 3),
        S("Stops the film", Sink::AccessibilityDescription, 3)}});
  // The literal must survive the addition of an unknown score, the coercion to a string and a trip
  // through local 1. Only the known piece is reported, without its trailing space.
  cases.push_back({"concatenation, locals and coercion",
                   [](Abc&, AbcCode& c) {
                     c.PushString("Score: ")
                         .NameOp(v::kGetLex, "score")
                         .Op(v::kAdd)
                         .Op(v::kCoerceS)
                         .Op(v::kSetLocal1)
                         .NameOp(v::kGetLex, "score_txt")
                         .Op(v::kGetLocal1)
                         .NameOp(v::kSetProperty, "text");
                   },
                   {S("Score:", Sink::Text, 3)}});
  // The operand of a call is its argument count, and that of NewObject its count of pairs: {2}
  // takes four values from the stack. Only the value under "label" is shown; "b", under "data", is
  // not.
  cases.push_back({"appendText and list items",
                   [](Abc&, AbcCode& c) {
                     c.NameOp(v::kGetLex, "log_txt")
                         .PushString("Saved your changes")
                         .NameOp(v::kCallPropVoid, "appendText", {1})
                         .NameOp(v::kGetLex, "list")
                         .PushString("label")
                         .PushString("Blue")
                         .PushString("data")
                         .PushString("b")
                         .Op(v::kNewObject, {2})
                         .NameOp(v::kCallPropVoid, "addItem", {1});
                   },
                   {S("Saved your changes", Sink::Text, 3),
                    S("Blue", Sink::ListItem, 3)}});
  cases.push_back(
      {"array elements",
       [](Abc&, AbcCode& c) {
         c.PushString("Spring")
             .PushString("Autumn")
             .Op(v::kNewArray, {2})
             .Op(v::kSetLocal1)
             .NameOp(v::kGetLex, "season_txt")
             .Op(v::kGetLocal1)
             .NameOp(v::kGetLex, "i")
             .Op(v::kGetProperty, {0})  // a run-time name: see below
             .NameOp(v::kSetProperty, "text");
       },
       // Multiname 0 is "any name", not a run-time one: the element is
       // not known, but the value is still the array's property.
       {}});
  // The string is pushed and dropped without reaching any property, yet its text is expected:
  // TextFlow markup is recognised by its content wherever it is pushed.
  cases.push_back({"TLF markup",
                   [](Abc&, AbcCode& c) {
                     c.PushString(
                          "<TextFlow xmlns='http://ns.adobe.com/textLayout/"
                          "2008'><p><span>Flow text</span></p></TextFlow>")
                         .Op(v::kPop);
                   },
                   {S("Flow text", Sink::Text, 3)}});
  // Each string has one harmless use: an argument to trace, one side of a branch (whose offset of
  // 0 leads to the next instruction), a font name, and the message of a thrown Error.
  cases.push_back({"trace, throw, comparison, options",
                   [](Abc&, AbcCode& c) {
                     c.NameOp(v::kFindPropStrict, "trace")
                         .PushString("debug: frame one")
                         .NameOp(v::kCallPropVoid, "trace", {1})
                         .NameOp(v::kGetLex, "answer")
                         .PushString("Paris")
                         .Branch(v::kIfEq, 0)
                         .NameOp(v::kGetLex, "format")
                         .PushString("Arial Narrow")
                         .NameOp(v::kSetProperty, "font")
                         .NameOp(v::kFindPropStrict, "Error")
                         .PushString("Could not load")
                         .NameOp(v::kConstructProp, "Error", {1})
                         .Op(v::kThrow);
                   },
                   {}});
  return cases;
}

class As3Test : public ::testing::TestWithParam<AbcCase> {};

TEST_P(As3Test, ShowsWhatReachesASink) {
  const AbcCase& c = GetParam();
  // The movie is read as version 10; ABC code needs a player of version 9 or later.
  EXPECT_EQ(Show(Read({AbcMovieTag(c.build)}, 10)), Show(c.expected));
}

// The same mapping as CaseName, written again because GoogleTest passes a TestParamInfo of the
// suite's own parameter type.
std::string AbcCaseName(const ::testing::TestParamInfo<AbcCase>& info) {
  std::string name;
  for (const char ch : std::string(info.param.name)) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Abc, As3Test, ::testing::ValuesIn(As3Cases()),
                         AbcCaseName);

// --- HTML ---------------------------------------------------------------

TEST(HtmlText, TagsEntitiesAndLines) {
  // Blocks and line breaks become single newlines with none left at the end, and runs of spaces
  // shrink to one and vanish at the edges. An entity that is not known, or a bare "&", stays as it
  // was written, while a tag cut off by the end of the input is dropped.
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>One</p><p>Two</p>", "One\nTwo"},
      {"A<br>B<br/>C", "A\nB\nC"},
      {"  spaced   <b>out</b>  ", "spaced out"},
      {"&#233;t&#xE9; &amp; &unknown; &", "\xC3\xA9t\xC3\xA9 & &unknown; &"},
      {"<font face='x'>cut <b", "cut"},
      {"<li>first</li><li>second</li>", "first\nsecond"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(swfscript::HtmlToText(c.html), c.text) << c.html;
  }
}

// --- damage and hostility -------------------------------------------------

Bytes ScriptedMovie() {
  // A small movie for the damage tests that takes in most of the reader: a bound field, a constant
  // pool, HTML, and both kinds of bytecode. Keep it small, since those tests read it once or more
  // for each of its bytes.
  Abc abc;
  AbcCode code(abc);
  code.NameOp(v::kGetLex, "t")
      .PushString("An AS3 string")
      .NameOp(v::kSetProperty, "text")
      .Op(v::kReturnVoid);
  abc.Body(code.bytes());
  MovieSpec header;
  header.version = 10;
  return Movie({Field("intro"),
                DoAction(Actions()
                             .Pool({"intro", "A pooled welcome"})
                             .PushPool(0)
                             .PushPool(1)
                             .Op(a::kSetVariable)
                             .SetMember("t", "htmlText", "<p>Hello</p>")),
                DoAbcTag(abc.Take())},
               header);
}

// Pins what the undamaged movie gives. The truncation test below compares against the same
// reading, and would prove little if that list were empty.
TEST(ScriptText, ReadsTheScriptedMovie) {
  EXPECT_EQ(Show(ReadMovieBytes(ScriptedMovie(), 10)),
            Show({S("A pooled welcome", Sink::FieldVariable),
                  S("Hello", Sink::HtmlText), S("An AS3 string", Sink::Text, 3)}));
}

// Every cut gives a subset of what the whole gives, and never fails.
TEST(ScriptText, EveryTruncationGivesPartOfTheWhole) {
  const Bytes whole = ScriptedMovie();
  const auto all = ReadMovieBytes(whole, 10);
  // Runs from the empty input up to and including the whole movie.
  for (size_t n = 0; n <= whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + n);
    for (const ScriptString& s : ReadMovieBytes(cut, 10)) {
      // A string must be found whole or not at all: a cut inside "Hello" may lose it but must not
      // report "Hel". Losing strings is allowed, so an empty result passes.
      EXPECT_NE(std::find(all.begin(), all.end(), s), all.end())
          << "cut at " << n << ": " << s.text;
    }
  }
}

// A flipped byte anywhere in the scripts: no crash, no hang.
TEST(ScriptText, EveryFlippedByteEnds) {
  const Bytes whole = ScriptedMovie();
  // Starts behind the first 8 bytes (signature, version and length), so the input still presents
  // itself as an uncompressed movie and the damage falls on what the walk reads.
  for (size_t n = 8; n < whole.size(); ++n) {
    // The lowest and highest byte, and one with only the top bit set, which in ABC's
    // variable-length integers means that another byte follows. Lengths, counts and offsets are
    // thus pushed to their extremes.
    for (const uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
      Bytes bent = whole;
      bent[n] = value;
      // The strings are not looked at, because damaged text may read as anything; the test is that
      // the call returns.
      ReadMovieBytes(bent, 10);
    }
  }
}

// Doubling a string by PushDuplicate and Add2 would grow it past any
// size; values are capped and the walk's work is bounded, so a megabyte
// of such actions ends quickly (some 60 ms; the limit only catches a
// walk that does not end, also under the sanitizers on a busy machine).
TEST(ScriptText, DoublingConcatenationsStayBounded) {
  Actions actions;
  // Leaves the object, "text" and 1000 letters on the stack. Every round of the loop below
  // duplicates the top and adds the two, so the lengths go 1000, 2000, 4000, 8000, and the third
  // doubling is already past the 4096 checked at the end.
  actions.GetVariable("t").Push("text").Push(std::string(1000, 'w'));
  while (actions.size() < 60000) actions.Op(0x4C).Op(a::kAdd2);
  // The object and the name pushed at the start are still under the sum, since each round takes
  // two values and leaves one.
  actions.Op(a::kSetMember);
  std::vector<Bytes> tags;
  for (int i = 0; i < 16; ++i) tags.push_back(DoAction(actions));
  const auto start = std::chrono::steady_clock::now();
  const auto strings = Read(tags);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(60));
  // All sixteen tags set the same text on the same sink, so only one string remains.
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_LE(strings[0].text.size(), 4096u);
}

// Deep function nesting and branches to everywhere stay bounded too.
TEST(ScriptText, NestedFunctionsAndBranchesEnd) {
  Actions inner = Actions().SetMember("t", "text", "Deep inside");
  // Each turn wraps everything so far in another function. With an empty name the function is an
  // expression that leaves a value, hence the Pop. The If before it jumps one byte, into the
  // middle of the function's record, so at every level the walk is also offered a start at a place
  // that is no action.
  for (int i = 0; i < 200; ++i) {
    inner = Actions().If(1).Function("", {}, inner).Op(a::kPop);
  }
  const auto strings = Read({DoAction(inner)});
  // The innermost string must still be found, and the misplaced branch targets must add nothing to
  // it.
  EXPECT_EQ(Show(strings), Show({S("Deep inside", Sink::Text)}));
}

}  // namespace

namespace {

// A function of the movie that shows its parameter: the calls' arguments
// are shown; another function's parameter that goes to a trace is not.
TEST(ScriptText, ArgumentsGoWhereTheirParametersGo) {
  // Shows its parameter, read as a variable by name; the function "log" below sends its own to a
  // trace instead. The test depends on telling the two apart at the calls.
  Actions showBody = Actions()
                         .GetVariable("status_txt")
                         .Push("text")
                         .GetVariable("message")
                         .Op(a::kSetMember);
  Actions logBody = Actions().GetVariable("line").Op(a::kTrace);
  // DefineFunction2 keeps its parameter in register 1.
  Bytes two;
  // The record is written by hand: the name, the parameter count, the register count, the flags,
  // then a register and a name for each parameter, and last the size of the body.
  PutString(two, "showHtml");
  PutU16(two, 1);
  two.push_back(2);  // registers
  PutU16(two, 0);    // flags
  // Puts the parameter in register 1, which is the register that htmlBody pushes; a 0 here would
  // make it a variable by name.
  two.push_back(1);
  PutString(two, "html");
  Actions htmlBody = Actions()
                         .GetVariable("body_txt")
                         .Push("htmlText")
                         .PushRegister(1)
                         .Op(a::kSetMember);
  // Only the size of the body belongs to the record. The body itself follows it, so htmlBody has
  // to be appended directly after the record in the script below.
  PutU16(two, static_cast<uint16_t>(htmlBody.size()));
  Actions script = Actions()
                       .Function("show", {"message"}, showBody)
                       .Function("log", {"line"}, logBody)
                       .Record(0x8E, two)
                       .Append(htmlBody)
                       .Append(CallFunction("show", {"Your basket is empty"}))
                       .Append(CallFunction("log", {"basket shown to user"}))
                       .Append(CallFunction("showHtml", {"<b>Checkout</b> now"}));
  // The strings come in the order of the calls, each with the sink its parameter reaches: the
  // argument of showHtml is read as HTML, and that of log is missing.
  EXPECT_EQ(Show(Read({DoAction(script)})),
            Show({S("Your basket is empty", Sink::Text),
                  S("Checkout now", Sink::HtmlText)}));
}

}  // namespace

namespace {

// An array stored into itself made a cycle of shared pointers that was
// never freed (found by the fuzzer): containers now belong to the walk.
TEST(ScriptText, AnArrayHoldingItselfIsFreed) {
  // Stores the array in itself twice, once by setting element 1 and once through its push method,
  // so both ways of adding to a container are covered. Whether the memory is given back is for a
  // leak checker to say; the test itself makes sure that the walk ends and still reads the array.
  Actions script = Actions()
                       .Push("loop")
                       .Push("Round and round")
                       .PushInt(1)
                       .Op(a::kInitArray)
                       .Op(a::kSetVariable)
                       .GetVariable("loop")
                       .PushInt(1)
                       .GetVariable("loop")
                       .Op(a::kSetMember)
                       .GetVariable("loop")
                       .PushInt(1)
                       .GetVariable("loop")
                       .Push("push")
                       .Op(a::kCallMethod)
                       .Op(a::kPop)
                       .GetVariable("t")
                       .Push("text")
                       .GetVariable("loop")
                       .PushInt(0)
                       .Op(a::kGetMember)
                       .Op(a::kSetMember);
  // Element 0 is untouched by the two insertions, so reading it by a known index gives the one
  // string.
  EXPECT_EQ(Show(Read({DoAction(script)})),
            Show({S("Round and round", Sink::Text)}));
}

}  // namespace

namespace {

// A long pool entry pushed over and over, and long TLF markup pushed over
// and over, were copied (and read) each time, without bound: each copy
// now costs its length, so such a walk stops early, keeping what it found.
TEST(ScriptText, RepeatedLongPushesStopEarly) {
  Actions actions;
  // The entry is long but still fits the 16-bit length of an action record. The loop below pushes
  // it by its index, so a few bytes of script ask for 60,000 each time: thousands of rounds,
  // hundreds of megabytes if every push were copied in full.
  actions.SetMember("t", "text", "Found first").Pool({std::string(60000, 'x')});
  while (actions.size() < 120000) actions.PushPool(0).Op(a::kPop);
  // An ordinary assignment that would be reported if the walk came this far; its absence from the
  // result shows that the walk stopped inside the loop.
  actions.SetMember("t", "text", "Past the budget");
  Abc abc;
  AbcCode code(abc);
  // Markup padded with spaces, so that each reading costs 60,000 characters for one word. Pushed
  // 40,000 times in the loop below, it would come to about 2.4 GB of text to go through.
  const std::string flow =
      "<TextFlow>" + std::string(60000, ' ') + "<p>Flow</p></TextFlow>";
  for (int i = 0; i < 40000; ++i) code.PushString(flow).Op(v::kPop);
  code.Op(v::kReturnVoid);
  abc.Body(code.bytes());
  const auto start = std::chrono::steady_clock::now();
  const auto strings = Read({DoAction(actions), DoAbcTag(abc.Take())});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  // Stopping early is not a failure: what was found before the limit is kept, and neither the
  // later assignment nor "Flow" appears.
  EXPECT_EQ(Show(strings), Show({S("Found first", Sink::Text)}));
}

}  // namespace
