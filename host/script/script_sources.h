// script_sources.h: the scripts of a movie and the variables of its fields.
//
// One walk over the tags, top level and inside DefineSprite: the action
// bytes of DoAction and DoInitAction, the ABC files of DoABC and DoABC2,
// in the order the movie holds them, and the variable names of its
// DefineEditText fields (which a script's string is shown through when it
// is stored to one). The walks over the scripts come after, when every
// field's variable is known. Tags of no interest are read past; a tag cut
// off by the end of the data is taken as far as it goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace swftext {
class BodyReader;
}

namespace swfscript {

struct ScriptBlock {
  bool abc = false;  // an ABC file (AS3); else action bytes (AS1/AS2)
  std::vector<uint8_t> bytes;
};

struct ScriptSources {
  std::vector<ScriptBlock> blocks;
  // The last part of each field's variable name ("_root.intro": "intro").
  std::unordered_set<std::string> fieldVariables;
  uint64_t scriptBytes = 0;
};

ScriptSources CollectScripts(swftext::BodyReader& body);
// The same over the whole plain body in memory.
ScriptSources CollectScripts(std::span<const uint8_t> body);

// The same over tags in memory (a sprite's, or a whole body after the
// movie header's rectangle, rate and count); for the walk's tests too.
void CollectScriptTags(const uint8_t* tags, size_t size, int depth,
                       ScriptSources& into);

// The variable name of a DefineEditText body; empty when it has none or
// the body is cut before it.
std::string EditTextVariable(const uint8_t* body, size_t size);

}  // namespace swfscript
